"""Which web browser Nimbra hands addresses to: the commands of $BROWSER
first, then the desktop's default; and what the user sees when there is
none at all."""

import re
import shlex
import shutil
import sys
import tempfile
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


if __name__ == "__main__":
    unittest.main()
