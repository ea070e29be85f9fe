"""The main window when the service cannot be reached, and the ways back to
the task page: automatic recovery, F5, Ctrl+R and the tray's Reload, also
from an error page."""

import socket
import subprocess
import time
import unittest

import harness
from harness import Nimbra, VirtualDisplay, stand_in, wait_for
from harness.tray import Item, with_tray_host

display = None

# The offline notice's background, #0b0e14.
NOTICE_BACKGROUND = (0x0B, 0x0E, 0x14)


def setUpModule():
    global display
    display = VirtualDisplay()


def tearDownModule():
    display.close()


def port_closed(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) != 0


def framed(window):
    """Whether the window manager has put a frame around the window."""
    extents = window.prop("_NET_FRAME_EXTENTS")
    return "=" in extents and "= 0, 0, 0, 0" not in extents


def text_lines(window):
    """The notice's lines of text, top to bottom: the pixels of each run of
    rows that is not all background."""
    _, _, width, height, _ = window.geometry()
    done = subprocess.run(["import", "-window", window.id, "-depth", "8", "rgb:-"],
                          env=display.env, capture_output=True, check=True)
    background = bytes(NOTICE_BACKGROUND) * width
    lines, current = [], []
    for y in range(height):
        row = done.stdout[y * width * 3:(y + 1) * width * 3]
        if len(row) == len(background) and row != background:
            current.append(row)
        elif current:
            lines.append(b"".join(current))
            current = []
    if current:
        lines.append(b"".join(current))
    return lines


def pixel(window, x, y):
    """The colour of one pixel of the window's contents, as (r, g, b)."""
    done = subprocess.run(["import", "-window", window.id, "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgb:-"],
                          env=display.env, capture_output=True, check=True)
    return tuple(done.stdout[:3])


class OfflineStart(unittest.TestCase):
    def setUp(self):
        # The built-in service port must be closed: wait out another run.
        wait_for(lambda: port_closed(harness.SERVICE_HTTP_PORT), timeout=600, interval=1,
                 what="the service port to be free")
        self.service = None
        self.nimbra = Nimbra(display, extra_env=harness.WITHOUT_ACCESSIBILITY_BUS)
        self.addCleanup(self.nimbra.stop)
        self.addCleanup(lambda: self.service and self.service.stop())
        self.main = self.nimbra.window("main")

    def test_the_notice_shows_then_the_task_page_comes_back_by_itself(self):
        wait_for(lambda: framed(self.main), timeout=15, what="the notice's frame")
        wait_for(lambda: pixel(self.main, 10, 10) == NOTICE_BACKGROUND, timeout=10,
                 what="the dark offline notice")
        self.main.screenshot("offline-notice.png")
        self.assertTrue(self.nimbra.alive())
        # A refused connection is the network's to explain: the heading and
        # the notice's two lines, nothing more.
        self.assertEqual(len(text_lines(self.main)), 3)

        self.service = stand_in()
        # No key press: the backoff timer (2 s, 4 s, 8 s, ...) brings it back.
        loaded = self.service.wait_for_event(kind="page-loaded", timeout=70)
        self.assertEqual(loaded["href"], self.service.http_origin + "/task")
        # The frame is the notice's: once it goes, the notice is no longer
        # shown. (The task page has the notice's background colour, so a
        # pixel cannot tell them apart.)
        wait_for(lambda: not framed(self.main), what="the frameless window again")
        self.assertTrue(self.nimbra.alive())
        # Framed and unframed again on the way, without a word from GTK.
        self.assertEqual(self.nimbra.glib_warnings(), [])


class WhatFailed(unittest.TestCase):
    """When the network is fine but the service's certificate is not one the
    system trusts, or its name cannot be found, the notice says so in a line
    of its own below its words, and the page still comes back by itself."""

    def setUp(self):
        self.service = stand_in()
        self.addCleanup(self.service.stop)
        # The task page sends Nimbra to the stand-in's HTTPS port, whose
        # certificate comes from a CA of the test's own.
        self.service.set_task_redirect(self.service.https_origin + "/task")
        self.nimbra = Nimbra(display, extra_env=harness.WITHOUT_ACCESSIBILITY_BUS)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")

    def wait_for_lines(self, count, unlike=None):
        def shown():
            lines = text_lines(self.main)
            return len(lines) == count and lines[-1] != unlike and lines
        return wait_for(shown, timeout=30, what=f"the notice with {count} lines")

    def test_the_notice_names_an_untrusted_certificate_then_a_name_not_found(self):
        wait_for(lambda: framed(self.main), timeout=15, what="the notice's frame")
        certificate = self.wait_for_lines(4)
        self.main.screenshot("offline-notice-certificate.png")
        # The next try meets a name that does not resolve (.invalid never does).
        self.service.set_task_redirect("http://nimbra-e2e.invalid/task")
        name = self.wait_for_lines(4, unlike=certificate[-1])
        self.main.screenshot("offline-notice-name.png")
        # The heading and the notice's own two lines stay as they were.
        self.assertEqual(name[:3], certificate[:3])
        self.service.set_task_redirect(None)
        loaded = self.service.wait_for_event(kind="page-loaded", timeout=70)
        self.assertEqual(loaded["href"], self.service.http_origin + "/task")
        wait_for(lambda: not framed(self.main), what="the frameless window again")


class ReloadFromAnErrorPage(unittest.TestCase):
    """An address WebKit shows its own error page for (the shell's origin
    has no such page, and it is no network failure), then a way back."""

    def setUp(self):
        bus_env = with_tray_host(self)
        self.service = stand_in()
        self.addCleanup(self.service.stop)
        self.nimbra = Nimbra(display, extra_env=bus_env)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.loaded = self.service.wait_for_event(kind="page-loaded", timeout=15)
        self.item = Item(self.bus, *self.tray.only_item())

    def activate(self):
        display.run("xdotool", "windowactivate", "--sync", self.main.id)

    def show_error_page(self, page):
        page_colour = pixel(self.main, 600, 600)
        self.service.queue_action("navigate", url=page)
        wait_for(lambda: pixel(self.main, 600, 600) != page_colour, what="the error page")
        # Nothing comes back on its own from an error page that is not the notice.
        time.sleep(3)
        self.assertEqual(self.service.events(since=self.loaded["seq"], kind="page-loaded"), [])
        self.assertFalse(framed(self.main))

    def test_each_way_reloads_the_task_page(self):
        ways = [("F5", lambda: display.run("xdotool", "key", "F5")),
                ("ctrl+r", lambda: display.run("xdotool", "key", "ctrl+r")),
                ("tray Reload", lambda: self.item.click("Reload"))]
        # WebKit's error page for an address of the shell's own origin, and
        # for one of the service's origin whose answer broke off: neither
        # runs the start-up script, so the shell loads the task page.
        pages = ["nimbra://localhost/no-such-page", self.service.http_origin + "/__dev/broken-page"]
        for page in pages:
            for name, press in ways:
                with self.subTest(page=page, way=name):
                    self.show_error_page(page)
                    self.activate()
                    press()
                    self.loaded = self.service.wait_for_event(kind="page-loaded", since=self.loaded["seq"],
                                                              timeout=10)
                    self.assertEqual(self.loaded["href"], self.service.http_origin + "/task")


if __name__ == "__main__":
    unittest.main()
