"""Which web browser Nimbra hands addresses to: the commands of $BROWSER
first, then the desktop's default; and what the user sees when there is
none at all."""

import html
import re
import shlex
import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path
from urllib.parse import quote

import harness
from harness import Nimbra, recording_browser, wait_for

display = None
service = None

# A query that a shell would take apart: no shell may ever see it.
TARGET = "https://example.org/a b?x=1&y=$(touch nimbra-was-here);z='q'"
OPENED = "https://example.org/a%20b?x=1&y=$(touch%20nimbra-was-here);z=%27q%27"
MISSING = "/nonexistent/nimbra-test-browser"


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


class BrowserCase(unittest.TestCase):
    def start(self, browser_variable=None, default_browser=True):
        """Nimbra with $BROWSER set (None: unset) and its task page loaded."""
        service.reset()
        extra_env = None if browser_variable is None else {"BROWSER": browser_variable}
        nimbra = Nimbra(display, extra_env=extra_env, default_browser=default_browser)
        self.addCleanup(nimbra.stop)
        nimbra.window("main")
        service.wait_for_event(kind="page-loaded", timeout=15)
        return nimbra

    def open_external(self, target):
        service.queue_action("navigate", url="/__nb_open_external?url=" + quote(target, safe=""))


class BrowserVariable(BrowserCase):
    def test_commands_of_the_variable_come_before_the_desktop_default(self):
        # The recording browser started the way $BROWSER says, writing into a
        # folder of its own, so the test tells it from the desktop default.
        recorder = " ".join(shlex.quote(part) for part in (sys.executable, str(harness.RECORDING_BROWSER)))
        cases = [
            ("the address appended", "{recorder} {folder}"),
            ("the address in place of %s", "{recorder} {folder} %s"),
            ("after a command that cannot start", MISSING + ":{recorder} {folder} %s"),
        ]
        for name, template in cases:
            with self.subTest(name):
                folder = Path(tempfile.mkdtemp(prefix="nimbra-e2e-browser-"))
                self.addCleanup(shutil.rmtree, folder, True)
                nimbra = self.start(template.format(recorder=recorder, folder=shlex.quote(str(folder))))
                try:
                    self.open_external(TARGET)
                    opened = folder / recording_browser.OPENED_FILE
                    wait_for(opened.exists, what="the browser of $BROWSER to be started")
                    self.assertEqual(opened.read_text().splitlines(), [OPENED])
                    # It got the standard descriptors and nothing of Nimbra's.
                    self.assertEqual((folder / recording_browser.DESCRIPTORS_FILE).read_text(), "0 1 2\n")
                    self.assertEqual(nimbra.opened_urls(), [])  # the desktop default was not asked
                finally:
                    nimbra.stop()  # the next case's page must be the only one the service steers

    def test_without_the_variable_the_desktop_default_opens_it(self):
        nimbra = self.start()
        self.open_external(TARGET)
        self.assertEqual(wait_for(nimbra.opened_urls, what="the desktop default"), [OPENED])
        self.assertEqual((nimbra.opened_file.parent / recording_browser.DESCRIPTORS_FILE).read_text(), "0 1 2\n")


class NoBrowser(BrowserCase):
    def copy(self, dialog):
        """Presses the dialog's focused button (Copy) and reads the clipboard."""
        display.run("xdotool", "windowactivate", "--sync", dialog.id)
        display.run("xdotool", "key", "--clearmodifiers", "Return")
        return display.run("xclip", "-o", "-selection", "clipboard")

    def test_a_dialog_offers_the_address_to_copy_when_no_browser_starts(self):
        nimbra = self.start(MISSING, default_browser=False)
        main = nimbra.window("main")
        self.open_external(TARGET)
        dialog = nimbra.window("no-browser")
        wait_for(dialog.is_viewable, what="the dialog to show")
        self.assertIn('"No web browser"', dialog.prop("_NET_WM_NAME"))
        self.assertIn(dialog.id, display.run("xdotool", "search", "--name", "^No web browser$").split())
        self.assertIn("_NET_WM_STATE_ABOVE", dialog.net_wm_state())
        self.assertTrue(main.is_viewable())
        wait_for(lambda: self.copy(dialog) == OPENED, what="the address on the clipboard")
        self.assertEqual(nimbra.opened_urls(), [])

        # A second address that cannot be opened shows in the same dialog.
        second = "https://example.org/second"
        self.open_external(second)
        wait_for(lambda: self.copy(dialog) == second, what="the second address on the clipboard")
        self.assertEqual([window.id for window in nimbra.windows("no-browser")], [dialog.id])
        self.assertTrue(nimbra.alive())

    def test_sign_in_offers_its_connect_address_and_still_reports_the_failure(self):
        nimbra = self.start(MISSING, default_browser=False)
        service.queue_action("click", selector="#sign-in")
        dialog = nimbra.window("no-browser")
        wait_for(dialog.is_viewable, what="the dialog to show")
        wait_for(lambda: self.copy(dialog).startswith(service.http_origin), what="the connect address copied")
        address = display.run("xclip", "-o", "-selection", "clipboard")
        self.assertRegex(address, re.escape(service.http_origin) + r"/connect\.html\?desktop_auth=\d+&state=")
        # The sign-in's diagnostic line names what was tried.
        line = wait_for(lambda: [line for line in nimbra.log_path.read_text().splitlines()
                                 if "failed to open system browser: " in line],
                        what="the sign-in's diagnostic line")[0]
        self.assertIn(MISSING, line)


class NewWindows(BrowserCase):
    """A page's request for a window of its own (target=_blank, window.open)
    opens the http(s) address in the user's browser, from the service page
    and from its frames, with the user's click; anything else opens nothing,
    and no request gets a window of the program."""

    def setUp(self):
        self.nimbra = self.start()
        self.main = self.nimbra.window("main")
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=15)
        self.cells = 0

    def add(self, markup):
        """Puts markup in the next free cell below the title bar; its centre on the screen."""
        left, top, width, height = 20 + self.cells * 230, 120, 220, 140
        self.cells += 1
        service.run_action("add-html", html=markup, left=left, top=top, width=width, height=height)
        x, y, _, _, _ = self.main.geometry()
        return x + left + width // 2, y + top + height // 2

    def click(self, point):
        display.run("xdotool", "windowactivate", "--sync", self.main.id)
        display.run("xdotool", "mousemove", "--sync", str(point[0]), str(point[1]))
        time.sleep(0.3)
        display.run("xdotool", "click", "1")

    def program_windows(self):
        """The program's windows that a page could open (the window class
        of its main window and cards); the tray's window, which comes once
        the first page is in, is none of them."""
        ids = set(display.run("xdotool", "search", "--pid", str(self.nimbra.process.pid)).split())
        return sorted(i for i in ids if '"net.brightmoor.task"' in display.run("xprop", "-id", i, "WM_CLASS"))

    def test_links_and_scripts_open_in_the_browser_with_a_click(self):
        origin = service.http_origin
        foreign = origin.replace("127.0.0.1", "localhost")
        block = 'style="display:block;width:100%;height:100%"'
        frame_page = ('<!doctype html><body style="margin:0"><a target="_blank" style="display:block;height:100vh" '
                      'href="https://example.org/from-a-frame">frame link</a></body>')
        frame_src = html.escape(foreign + "/__dev/page?html=" + quote(frame_page, safe=""))
        cases = [
            ("a link of another origin", f'<a target="_blank" {block} href="https://example.org/a?b=1#c">x</a>',
             "https://example.org/a?b=1#c"),
            ("window.open of the service's own address",
             f'<button {block} onclick="window.open(\'/about?from=script\')">x</button>',
             origin + "/about?from=script"),
            ("window.open of another origin",
             f'<button {block} onclick="window.open(\'http://example.net/w\', \'named\')">x</button>',
             "http://example.net/w"),
            ("a link in a frame of another origin",
             f'<iframe style="display:block;border:0;width:100%;height:100%" src="{frame_src}"></iframe>',
             "https://example.org/from-a-frame"),
        ]
        windows = self.program_windows()
        for number, (name, markup, opened) in enumerate(cases, start=1):
            with self.subTest(name):
                point = self.add(markup)
                time.sleep(1)  # a frame's page loads
                self.click(point)
                urls = wait_for(lambda: len(self.nimbra.opened_urls()) >= number and self.nimbra.opened_urls(),
                                what="the browser to be handed the address")
                self.assertEqual(urls[number - 1], opened)
        # The page stayed where it was, and got no window of its own.
        self.assertEqual(service.events(since=self.first_load["seq"], kind="page-loaded"), [])
        self.assertEqual(self.program_windows(), windows)

    def test_other_schemes_commands_and_requests_without_a_click_open_nothing(self):
        block = 'style="display:block;width:100%;height:100%"'
        refused = [
            f'<a target="_blank" {block} href="mailto:someone@example.org">x</a>',
            f'<a target="_blank" {block} href="file:///etc/passwd">x</a>',
            f'<a target="_blank" {block} href="/__nb_open_external?url=https%3A%2F%2Fexample.org%2Fcmd">x</a>',
        ]
        for markup in refused:
            self.click(self.add(markup))
        # A script's request with no click: the engine's popup blocker refuses it.
        tried = ("window.open('https://example.org/no-click');"
                 "fetch('/__dev/event', {method: 'POST', headers: {'Content-Type': 'application/json'},"
                 " body: JSON.stringify({kind: 'no-click-tried'})});")
        service.run_action("add-html", html=f'<img src="/no-such-image" onerror="{html.escape(tried)}">',
                           left=0, top=400, width=10, height=10)
        service.wait_for_event(kind="no-click-tried")
        # A last, allowed request: once it arrives, the earlier ones were decided.
        self.click(self.add(f'<a target="_blank" {block} href="https://example.org/last">x</a>'))
        wait_for(self.nimbra.opened_urls, what="the last link to reach the browser")
        self.assertEqual(self.nimbra.opened_urls(), ["https://example.org/last"])
        self.assertEqual(service.events(kind="marker-request"), [])
        self.assertTrue(self.main.is_viewable())


if __name__ == "__main__":
    unittest.main()
