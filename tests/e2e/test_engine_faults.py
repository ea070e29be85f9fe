"""The web engine's faults, survived: the web process killed (shown, hidden,
with a card open), stopped (unresponsive), crashing on every load, and the
network process killed. Each test kills only the helpers of the Nimbra it
started, found as that process's children."""

import os
import signal
import time
import unittest
from pathlib import Path

import harness
from harness import Nimbra, wait_for

display = None
service = None

WEB = "WebKitWebProcess"
NETWORK = "WebKitNetworkProcess"
CRASHED = "nimbra: the page's web process crashed"
UNRESPONSIVE = "nimbra: the page stopped responding and its web process was ended"
FALLBACK = ("nimbra: the page's web process crashed twice in its first 30 s: starting again with the DMA-BUF "
            "renderer off (WEBKIT_DISABLE_DMABUF_RENDERER=1)")
# These tests end the web process within 30 s of the start, which is also
# how a failing graphics stack looks: but for the test of that, they start
# Nimbra with the user's own choice of renderer, which it leaves alone.
USERS_RENDERER = {"WEBKIT_DISABLE_DMABUF_RENDERER": "1"}


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


def signal_if_there(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


def framed(window):
    """Whether the window manager has put a frame around the window (the
    shell's notices have one, the task page none)."""
    extents = window.prop("_NET_FRAME_EXTENTS")
    return "=" in extents and "= 0, 0, 0, 0" not in extents


class EngineFaultCase(unittest.TestCase):
    def start(self, env=USERS_RENDERER):
        """A fresh Nimbra on the task page: (the process, its main window, the page's load)."""
        service.reset()
        nimbra = Nimbra(display, extra_env={**harness.WITHOUT_ACCESSIBILITY_BUS, **env})
        self.addCleanup(nimbra.stop)
        main = nimbra.window("main")
        loaded = service.wait_for_event(kind="page-loaded", timeout=15)
        return nimbra, main, loaded

    def kill_web_process(self, nimbra, number=signal.SIGKILL):
        """Ends the page's web process; returns the page's next load."""
        since = service.last_seq()
        os.kill(nimbra.engine_process(WEB), number)
        return service.wait_for_event(kind="page-loaded", since=since, timeout=15)

    def remind(self, title, seconds=0):
        since = service.last_seq()
        service.run_action("remind", title=title, body="", seconds=seconds)
        return service.wait_for_event(lambda e: e["kind"] == "card-loaded" and e["title"] == title,
                                      since=since, timeout=15)


class WebProcessKilled(EngineFaultCase):
    def hide(self, nimbra, main):
        service.queue_action("click", selector="#win-close")
        wait_for(lambda: not main.is_viewable(), what="the main window to be hidden")

    def open_card(self, nimbra, main):
        self.remind("Before the kill")
        nimbra.window("notif-0")

    def test_the_task_page_comes_back_as_the_window_was(self):
        cases = [
            # (where the window is, what is done first, whether it is shown after)
            ("shown", None, True),
            ("hidden", self.hide, False),
            ("with a card open", self.open_card, True),
        ]
        for where, before, shown in cases:
            with self.subTest(window=where):
                nimbra, main, _ = self.start()
                if before:
                    before(nimbra, main)
                old = nimbra.engine_process(WEB)
                loaded = self.kill_web_process(nimbra)
                self.assertEqual(loaded["href"], service.http_origin + "/task")
                self.assertNotIn(old, nimbra.engine_processes(WEB))
                self.assertEqual(nimbra.lines(), [CRASHED])
                # A hidden window recovered hidden, a shown one stays shown.
                self.assertEqual(main.is_viewable(), shown)
                # The card of the dead process is gone; reminders go on,
                # shown or hidden.
                wait_for(lambda: not nimbra.windows("notif-0"), what="the old card to be gone")
                card = self.remind("After the kill", seconds=1)
                self.assertEqual(card["title"], "After the kill")
                self.assertEqual(main.is_viewable(), shown)
                self.assertTrue(nimbra.alive())
                nimbra.stop()

    def test_a_repeating_reminder_keeps_coming_over_three_kills(self):
        nimbra, main, loaded = self.start()
        # Every 3 s here (every 30 s in the day); the page keeps it in
        # its storage and schedules it again whenever it loads.
        service.run_action("remind-every", title="Drink water", body="", seconds=3)
        self.hide(nimbra, main)
        since = loaded["seq"]
        for kill in range(1, 4):
            with self.subTest(kill=kill):
                since = service.wait_for_event(lambda e: e["kind"] == "card-loaded" and e["title"] == "Drink water",
                                               since=since, timeout=15)["seq"]
                since = self.kill_web_process(nimbra)["seq"]
        since = service.wait_for_event(lambda e: e["kind"] == "card-loaded" and e["title"] == "Drink water",
                                       since=since, timeout=15)["seq"]
        self.assertEqual(nimbra.lines(), [CRASHED] * 3)
        self.assertFalse(main.is_viewable())


class CrashingPage(EngineFaultCase):
    """A page whose web process crashes each time it has loaded: it ends by
    SIGABRT, as abort() ends a process (a SIGSEGV sent from outside the
    engine it ignores: JavaScriptCore handles that signal itself)."""

    def crash_until_the_notice(self, nimbra, main, first):
        """Crashes the page after each load: three recoveries, then the notice
        and no further load. Returns the seq of the last load."""
        for crash in range(4):
            loaded_now = service.events(since=first, kind="page-loaded")
            self.assertEqual(len(loaded_now), crash + 1)
            os.kill(nimbra.engine_process(WEB), signal.SIGABRT)
            if crash < 3:
                service.wait_for_event(kind="page-loaded", since=loaded_now[-1]["seq"], timeout=15)
        wait_for(lambda: framed(main), what="the notice's frame")
        # No busy loop: no fifth try, however long it waits.
        time.sleep(5)
        self.assertEqual(len(service.events(since=first, kind="task-request")), 4)
        self.assertEqual(len(service.events(since=first, kind="page-loaded")), 4)
        return service.last_seq()

    def test_three_recoveries_then_the_notice_until_the_user_tries_again(self):
        from harness.tray import Item, SessionBus, TrayHost
        bus = SessionBus()
        self.addCleanup(bus.close)
        tray = TrayHost(bus)
        self.addCleanup(tray.close)
        ways = [
            ("F5", lambda main, item: (display.run("xdotool", "windowactivate", "--sync", main.id),
                                       display.run("xdotool", "key", "F5"))),
            ("the tray's Reload", lambda main, item: item.click("Reload")),
        ]
        for name, try_again in ways:
            with self.subTest(way=name):
                nimbra, main, _ = self.start(env={**USERS_RENDERER, "DBUS_SESSION_BUS_ADDRESS": bus.address})
                item = Item(bus, *tray.only_item())
                # The stand-in's log starts afresh with each Nimbra.
                self.crash_until_the_notice(nimbra, main, first=0)
                self.assertEqual(nimbra.lines(), [CRASHED] * 4)
                if name == "F5":
                    main.screenshot("stopped-notice.png")
                # The user tries again, and the count starts afresh: three
                # more recoveries, then the notice again.
                since = service.last_seq()
                try_again(main, item)
                service.wait_for_event(kind="page-loaded", since=since, timeout=15)
                wait_for(lambda: not framed(main), what="the frameless task page again")
                self.crash_until_the_notice(nimbra, main, first=since)
                self.assertEqual(nimbra.lines(), [CRASHED] * 8)
                nimbra.stop()
                wait_for(lambda: not tray.registered(), what="the tray item to go with its Nimbra")


class RendererFallback(EngineFaultCase):
    def test_two_early_crashes_start_nimbra_again_without_dmabuf_once(self):
        nimbra, main, loaded = self.start(env={})
        self.kill_web_process(nimbra, signal.SIGABRT)
        since = service.last_seq()
        os.kill(nimbra.engine_process(WEB), signal.SIGABRT)
        # The same process, executed again, with the variable for WebKit.
        loaded = service.wait_for_event(kind="page-loaded", since=since, timeout=30)
        self.assertTrue(nimbra.alive())
        environment = Path(f"/proc/{nimbra.process.pid}/environ").read_bytes().split(b"\0")
        self.assertIn(b"WEBKIT_DISABLE_DMABUF_RENDERER=1", environment)
        self.assertEqual(nimbra.lines(), [CRASHED, CRASHED, FALLBACK])
        self.assertTrue(nimbra.window("main").is_viewable())
        # Once: the new start takes the variable for a choice, and recovers.
        self.kill_web_process(nimbra, signal.SIGABRT)
        self.kill_web_process(nimbra, signal.SIGABRT)
        self.assertEqual(nimbra.lines(), [CRASHED, CRASHED, FALLBACK, CRASHED, CRASHED])


class Unresponsive(EngineFaultCase):
    def test_a_stopped_web_process_is_ended_and_the_page_loaded_again(self):
        nimbra, main, loaded = self.start()
        stopped = nimbra.engine_process(WEB)
        self.addCleanup(signal_if_there, stopped, signal.SIGKILL)
        self.addCleanup(signal_if_there, stopped, signal.SIGCONT)
        os.kill(stopped, signal.SIGSTOP)
        # The engine finds out when it next waits for the page's answer, as
        # it does for the user's input.
        display.run("xdotool", "windowactivate", "--sync", main.id)
        x, y, width, height, _ = main.geometry()
        display.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "key", "Tab")
        # The engine's own 3 s or so, then the 10 s of the limit.
        loaded = service.wait_for_event(kind="page-loaded", since=loaded["seq"], timeout=40)
        self.assertEqual(loaded["href"], service.http_origin + "/task")
        wait_for(lambda: stopped not in nimbra.engine_processes(WEB), what="the stopped process to be gone")
        self.assertEqual(nimbra.lines(), [UNRESPONSIVE])
        self.assertTrue(main.is_viewable())


class NetworkProcessKilled(EngineFaultCase):
    def test_the_next_load_brings_a_new_one(self):
        nimbra, main, loaded = self.start()
        old = nimbra.engine_process(NETWORK)
        web = nimbra.engine_process(WEB)
        os.kill(old, signal.SIGKILL)
        wait_for(lambda: old not in nimbra.engine_processes(NETWORK), what="the network process to be gone")
        display.run("xdotool", "windowactivate", "--sync", main.id)
        since = service.last_seq()
        display.run("xdotool", "key", "F5")
        service.wait_for_event(kind="page-loaded", since=since, timeout=15)
        new = nimbra.engine_process(NETWORK)
        self.assertNotEqual(new, old)
        # The page and its reminders work as before.
        self.assertEqual(self.remind("After the network process")["title"], "After the network process")
        self.assertIn(web, nimbra.engine_processes(WEB))
        self.assertEqual(nimbra.lines(), [])


if __name__ == "__main__":
    unittest.main()
