"""Reminder cards: from the page's request to the card and back."""

import time
import unittest

import harness
from harness import Nimbra, wait_for

display = None
service = None

CARD_PLACE = (harness.SCREEN[0] - 420 - 8, harness.SCREEN[1] - 150 - 62)


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


class ReminderCards(unittest.TestCase):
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


if __name__ == "__main__":
    unittest.main()
