"""Reminder cards: from the page's request to the card and back."""

import subprocess
import time
import unittest

import harness
from harness import Nimbra, wait_for

display = None
service = None

CARD_PLACE = (harness.SCREEN[0] - 420 - 8, harness.SCREEN[1] - 150 - 62)
# Where the card page leaves the window unpainted, the shell's own opaque
# background shows when there is no compositing manager.
OPAQUE_BACKGROUND = (0x0B, 0x0E, 0x14)


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


class CardCase(unittest.TestCase):
    """Starts Nimbra with a fresh home and waits for its task page."""

    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display, extra_env=harness.WITHOUT_ACCESSIBILITY_BUS)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.page_load = service.wait_for_event(kind="page-loaded", timeout=15)

    def remind(self, title, body):
        since = service.last_seq()
        service.run_action("fill", selector="#remind-title", value=title)
        service.run_action("fill", selector="#remind-body", value=body)
        service.run_action("fill", selector="#remind-seconds", value="0")
        service.queue_action("click", selector="#remind-start")
        return service.wait_for_event(kind="card-loaded", since=since)

    def focused_window(self):
        return display.run("xdotool", "getwindowfocus").strip()


class ReminderCards(CardCase):
    def test_card_appears_in_place_without_taking_the_focus_and_the_next_replaces_it(self):
        display.run("xdotool", "windowactivate", "--sync", self.main.id)
        wait_for(lambda: self.focused_window() == self.main.id, what="the main window to have the focus")
        loaded = self.remind("Pay rent & bills", "Due today é")
        self.assertEqual((loaded["title"], loaded["sub"]), ("Pay rent & bills", "Due today é"))
        self.assertIs(loaded["focused"], False)
        self.assertIsNone(loaded["desktop"])  # no start-up script in a card
        self.assertEqual((loaded["inner_width"], loaded["inner_height"]), (420, 150))
        card = self.nimbra.window("notif-0")
        self.assertEqual(card.geometry(), CARD_PLACE + (420, 150, "IsViewable"))
        state = card.net_wm_state()
        for flag in ("_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"):
            self.assertIn(flag, state)
        self.assertIn("= 0, 0, 0, 0", card.prop("_NET_FRAME_EXTENTS"))
        self.assertIn('"Nimbra Reminder"', card.prop("_NET_WM_NAME"))
        self.assertEqual(self.focused_window(), self.main.id)
        time.sleep(0.5)  # let the card paint
        card.screenshot("card.png")

        self.remind("Second", "")
        replacement = self.nimbra.window("notif-1")
        wait_for(lambda: not self.nimbra.windows("notif-0"), what="the first card to be gone")
        self.assertEqual(replacement.geometry(), CARD_PLACE + (420, 150, "IsViewable"))
        self.assertEqual(self.focused_window(), self.main.id)

    def test_open_marker_brings_back_the_hidden_main_window_unreloaded(self):
        self.remind("Stretch", "Two minutes")
        card = self.nimbra.window("notif-0")
        display.run("xdotool", "windowmove", self.main.id, "211", "97")
        wait_for(lambda: self.main.geometry()[:2] == (211, 97), what="the window to move")
        service.queue_action("click", selector="#win-close")
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")
        service.queue_action("click", page="card", selector="#card")
        wait_for(self.main.is_viewable, what="the main window to come back")
        wait_for(lambda: display.run("xdotool", "getactivewindow").strip() == self.main.id,
                 what="the main window to be in front")
        wait_for(lambda: not self.nimbra.windows("notif-0"), what="the card to be gone")
        self.assertFalse(card.exists())
        self.assertEqual(self.main.geometry(), (211, 97, 1120, 820, "IsViewable"))
        self.assertEqual(service.events(since=self.page_load["seq"], kind="page-loaded"), [])

    def test_open_marker_restores_a_minimised_main_window(self):
        self.remind("Stretch", "")
        service.queue_action("click", selector="#win-min")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.main.net_wm_state(), what="minimised")
        service.queue_action("click", page="card", selector="#card")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in self.main.net_wm_state() and self.main.is_viewable(),
                 what="the main window to be restored")
        wait_for(lambda: not self.nimbra.windows("notif-0"), what="the card to be gone")

    def test_close_marker_closes_only_the_card(self):
        self.remind("Stretch", "")
        self.nimbra.window("notif-0")
        before = self.main.geometry()
        service.queue_action("click", page="card", selector="#close")
        wait_for(lambda: not self.nimbra.windows("notif-0"), what="the card to be gone")
        self.assertEqual(self.main.geometry(), before)
        self.remind("Next", "")
        self.nimbra.window("notif-1")

    def test_a_day_of_use_writes_no_warnings(self):
        # Hidden, shown by a card, minimised, restored by a card, cards
        # replaced and closed: GTK, GDK and the web engine stay quiet.
        self.remind("First", "")
        service.queue_action("click", selector="#win-close")
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")
        service.queue_action("click", page="card", selector="#card")
        wait_for(self.main.is_viewable, what="the main window to come back")
        self.remind("Second", "")
        self.remind("Third", "")
        service.queue_action("click", selector="#win-min")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in self.main.net_wm_state(), what="minimised")
        service.queue_action("click", page="card", selector="#card")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in self.main.net_wm_state(), what="restored")
        self.remind("Fourth", "")
        service.queue_action("click", page="card", selector="#close")
        wait_for(lambda: not self.nimbra.windows("notif-3"), what="the last card to be gone")
        time.sleep(1)  # what the last steps may still write
        self.assertEqual(self.nimbra.glib_warnings(), [])


class CardsOnTheDesktop(CardCase):
    def test_card_lies_inside_the_work_area_that_the_panels_leave(self):
        self.addCleanup(display.set_work_area, 0, 0, *harness.SCREEN)
        cases = [
            ("bottom", (0, 0, 1920, 1040)),
            ("right", (0, 0, 1856, 1080)),
            ("top", (0, 32, 1920, 1048)),
            ("none", (0, 0, 1920, 1080)),
        ]
        # One run: each card reads the work area afresh.
        for number, (panel, area) in enumerate(cases):
            with self.subTest(panel=panel):
                display.set_work_area(*area)
                self.remind(f"{panel} panel", "")
                x, y, width, height, state = self.nimbra.window(f"notif-{number}").geometry()
                ax, ay, aw, ah = area
                self.assertEqual((x, y, width, height, state),
                                 (ax + aw - 420 - 8, ay + ah - 150 - 62, 420, 150, "IsViewable"))
                self.assertTrue(ax <= x and x + width <= ax + aw and ay <= y and y + height <= ay + ah)
                # The window manager kept the work area as it was set.
                self.assertEqual(display.root_cardinals("_NET_WORKAREA")[:4], list(area))

    def test_card_stays_when_the_user_switches_workspace(self):
        self.remind("Stretch", "")
        card = self.nimbra.window("notif-0")
        # Openbox keeps a sticky window on the desktop 0xFFFFFFFF: every workspace.
        self.assertIn("= 4294967295", card.prop("_NET_WM_DESKTOP"))
        self.addCleanup(display.run, "xdotool", "set_desktop", "0")
        display.run("xdotool", "set_desktop", "1", check=True)
        wait_for(lambda: display.root_cardinals("_NET_CURRENT_DESKTOP") == [1], what="the second workspace")
        # The main window stayed behind on the first one; the card came along.
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be left behind")
        self.assertEqual(card.geometry(), CARD_PLACE + (420, 150, "IsViewable"))
        display.run("xdotool", "set_desktop", "0", check=True)
        wait_for(self.main.is_viewable, what="the main window on the first workspace")
        self.assertTrue(card.is_viewable())

    def test_card_is_opaque_with_round_corners_without_a_compositor_and_transparent_with_one(self):
        self.remind("Stretch", "Two minutes")
        card = self.nimbra.window("notif-0")
        x, y, width, height, _ = card.geometry()
        time.sleep(0.5)  # let the card paint
        card.screenshot("card-without-compositor.png")
        self.assertTrue(card.is_shaped())
        # Inside the round corners, where the page paints nothing (it leaves
        # a margin round its card), the window shows its own background; the
        # page's shadow may darken it, never to black.
        for point in [(x + 3, y + height // 2), (x + width - 3, y + height // 2), (x + width // 2, y + 1)]:
            with self.subTest(point=point):
                colour = display.pixel(*point)
                self.assertNotEqual(colour, (0, 0, 0))
                self.assertTrue(all(c <= o for c, o in zip(colour, OPAQUE_BACKGROUND)), colour)

        compositor = subprocess.Popen(["xcompmgr"], env=display.env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.addCleanup(compositor.wait)
        self.addCleanup(compositor.terminate)
        wait_for(lambda: not card.is_shaped(), what="the card to give up its shape under a compositor")
        compositor.terminate()
        compositor.wait()
        wait_for(lambda: card.is_shaped(), what="the card to take its shape again")


if __name__ == "__main__":
    unittest.main()
