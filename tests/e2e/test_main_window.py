"""The main window as a user and the service's page see it."""

import time
import unittest
from urllib.parse import quote

import harness
import x11_client
from harness import Nimbra, VirtualDisplay, wait_for
from page_server import PageServer

display = None
server = None


def setUpModule():
    global display, server
    display = VirtualDisplay()
    server = PageServer()


def tearDownModule():
    server.close()
    display.close()


class MainWindowCase(unittest.TestCase):
    """Starts Nimbra with a fresh home and waits for its task page."""

    def setUp(self):
        server.clear()
        self.nimbra = Nimbra(display)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.first_load = self.wait_for_event("load")

    def wait_for_event(self, kind, after=None, timeout=10.0, **fields):
        def find():
            for event in server.events(kind):
                if after is not None and event["time"] <= after["time"]:
                    continue
                if all(event.get(key) == value for key, value in fields.items()):
                    return event
            return None
        return wait_for(find, timeout, what=f"a {kind} event {fields}")

    def loads(self):
        return server.events("load")

    def ask_page(self, command, path="/task"):
        server.queue(path, command)

    def wait_for_state(self, predicate, what):
        return wait_for(lambda: predicate(self.main.net_wm_state()), what=what)

    def activate(self):
        display.run("xdotool", "windowactivate", "--sync", self.main.id)
        wait_for(lambda: display.run("xdotool", "getactivewindow").strip() == self.main.id,
                 what="the main window to be active")


class Appearance(MainWindowCase):
    def test_frameless_centred_window_of_the_task_page(self):
        x, y, width, height, state = self.main.geometry()
        self.assertEqual((width, height), (1120, 820))
        self.assertEqual((x, y), ((harness.SCREEN[0] - 1120) // 2, (harness.SCREEN[1] - 820) // 2))
        self.assertEqual(state, "IsViewable")
        self.assertIn('"Nimbra"', self.main.prop("_NET_WM_NAME"))
        # No title bar or border: the window manager adds nothing around it.
        self.assertIn("= 0, 0, 0, 0", self.main.prop("_NET_FRAME_EXTENTS"))
        self.assertEqual(self.first_load["href"], server.service_origin + "/task")
        path = self.main.screenshot("main-window.png")
        self.assertTrue(path.exists())

    def test_inner_area_never_gets_smaller_than_380_by_560(self):
        self.assertIn("minimum size: 380 by 560", self.main.prop("WM_NORMAL_HINTS"))
        display.run("xdotool", "windowsize", self.main.id, "200", "200")
        time.sleep(0.5)
        _, _, width, height, _ = self.main.geometry()
        self.assertGreaterEqual(width, 380)
        self.assertGreaterEqual(height, 560)

    def test_start_up_globals_and_device_identifier_reach_the_page(self):
        event = self.first_load
        self.assertIs(event["desktop"], True)
        self.assertIs(event["frameless"], True)
        self.assertEqual(event["version"], "1.0.1")
        self.assertIs(event["autostart"], False)
        stored = (self.nimbra.home / "data" / "net.brightmoor.task" / "device-id").read_text().strip()
        self.assertRegex(stored, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(event["deviceId"], stored)


class ReloadKeys(MainWindowCase):
    def test_f5_and_ctrl_r_reload_the_page(self):
        previous = self.first_load
        for keys in ("F5", "ctrl+r", "ctrl+shift+R", "shift+F5"):
            with self.subTest(keys=keys):
                self.activate()
                display.run("xdotool", "key", keys)
                load = self.wait_for_event("load", after=previous)
                self.assertNotEqual(load["instance"], previous["instance"])
                previous = load


class CloseRequests(MainWindowCase):
    def assert_hidden_not_closed(self):
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")
        time.sleep(0.5)
        self.assertTrue(self.nimbra.alive())
        self.assertEqual(len(self.nimbra.windows("main")), 1)
        # The page keeps running, unreloaded.
        ticks = self.wait_for_event("ticks", after={"time": time.time() * 1000})
        self.assertEqual(ticks["instance"], self.first_load["instance"])
        self.assertEqual(ticks["visibility"], "hidden")

    def test_alt_f4_hides_the_window(self):
        self.activate()
        display.run("xdotool", "key", "alt+F4")
        self.assert_hidden_not_closed()

    def test_window_manager_close_hides_the_window(self):
        x11_client.send_net_close_window(display.name, self.main.id)
        self.assert_hidden_not_closed()


class BridgeCommands(MainWindowCase):
    def test_minimise(self):
        self.ask_page({"navigate": "/__nb_win_min"})
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")
        self.assertIn("Iconic", self.main.prop("WM_STATE"))

    def test_maximise_twice_restores_size_and_place(self):
        before = self.main.geometry()
        self.ask_page({"navigate": "/__nb_win_max"})
        self.wait_for_state(lambda s: "MAXIMIZED_HORZ" in s and "MAXIMIZED_VERT" in s, "maximised")
        wait_for(lambda: self.main.geometry()[:4] == (0, 0) + harness.SCREEN, what="full-screen size")
        self.ask_page({"navigate": "/__nb_win_max"})
        self.wait_for_state(lambda s: "MAXIMIZED" not in s, "restored")
        wait_for(lambda: self.main.geometry() == before, what="the earlier size and place")

    def test_hide(self):
        self.ask_page({"navigate": "/__nb_win_close"})
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")
        self.assertTrue(self.nimbra.alive())

    def test_external_link_reaches_the_desktop_opener(self):
        target = "https://example.org/path?x=1&y=%C3%A9#frag"
        self.ask_page({"navigate": "/__nb_open_external?url=" + quote(target, safe="")})
        opened = wait_for(self.nimbra.opened_urls, what="the recording browser to be started")
        self.assertEqual(opened, [target])
        # The page stayed where it was.
        self.assertEqual(len(self.loads()), 1)

    def test_marked_navigation_from_another_origin_runs_nothing(self):
        self.ask_page({"navigate": server.other_origin + "/elsewhere"})
        self.wait_for_event("other-load")
        server.queue("/elsewhere", {"navigate": "/__nb_win_min"})
        server.queue("/elsewhere", {"navigate": "/__nb_open_external?url=https%3A%2F%2Fexample.org%2F"})
        server.queue("/elsewhere", {"report": "still-here"})
        self.wait_for_event("still-here")
        time.sleep(0.5)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", self.main.net_wm_state())
        self.assertTrue(self.main.is_viewable())
        self.assertEqual(self.nimbra.opened_urls(), [])
        # Back on the service's page, commands work again.
        server.queue("/elsewhere", {"navigate": server.service_origin + "/task"})
        self.wait_for_event("load", after=self.first_load)
        self.ask_page({"navigate": "/__nb_win_min"})
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")


class DragRegions(MainWindowCase):
    def drag(self, start, end):
        display.run("xdotool", "mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        time.sleep(0.3)
        for step in range(1, 6):
            x = start[0] + (end[0] - start[0]) * step // 5
            y = start[1] + (end[1] - start[1]) * step // 5
            display.run("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.05)
        time.sleep(0.3)
        display.run("xdotool", "mouseup", "1")

    def test_marked_region_moves_the_window_and_double_press_maximises(self):
        x, y, width, height, _ = self.main.geometry()
        self.drag((x + 300, y + 20), (x + 500, y + 120))
        wait_for(lambda: self.main.geometry()[:2] == (x + 200, y + 100), what="the window to follow the drag")
        moved = self.main.geometry()
        display.run("xdotool", "mousemove", str(moved[0] + 300), str(moved[1] + 20),
                    "click", "--repeat", "2", "--delay", "80", "1")
        self.wait_for_state(lambda s: "MAXIMIZED_HORZ" in s, "maximised by a double press")
        display.run("xdotool", "mousemove", "300", "20", "click", "--repeat", "2", "--delay", "80", "1")
        self.wait_for_state(lambda s: "MAXIMIZED" not in s, "restored by a double press")
        wait_for(lambda: self.main.geometry() == moved, what="the place from before")

    def test_unmarked_area_and_controls_do_not_drag(self):
        x, y, width, height, _ = self.main.geometry()
        self.drag((x + 300, y + 300), (x + 500, y + 400))  # page body
        self.drag((x + width - 10 - 17, y + 20), (x + width + 100, y + 120))  # close button
        time.sleep(0.5)
        self.assertEqual(self.main.geometry()[:2], (x, y))

    def test_pages_of_another_origin_cannot_drag(self):
        self.ask_page({"navigate": server.other_origin + "/elsewhere"})
        self.wait_for_event("other-load")
        x, y, _, _, _ = self.main.geometry()
        # The other page marks a region at the same height as the task page's bar.
        self.drag((x + 300, y + 100), (x + 500, y + 200))
        time.sleep(0.5)
        self.assertEqual(self.main.geometry()[:2], (x, y))


class PageTimers(MainWindowCase):
    def rate(self, seconds):
        """Timer ticks per second over the next `seconds`, from the page's reports."""
        start = time.time() * 1000
        time.sleep(seconds)
        reports = [e for e in server.events("ticks")
                   if e["time"] > start and e["instance"] == self.first_load["instance"]]
        self.assertGreaterEqual(len(reports), 2, "the page reported no ticks")
        first, last = reports[0], reports[-1]
        return (last["ticks"] - first["ticks"]) / ((last["time"] - first["time"]) / 1000), last

    def assert_rate_kept(self, command, is_away):
        shown, _ = self.rate(4)
        self.ask_page({"navigate": command})
        wait_for(lambda: is_away(self.main), what="the window to go away")
        away, report = self.rate(6)
        self.assertEqual(report["visibility"], "hidden")
        self.assertAlmostEqual(away, shown, delta=shown * 0.1)

    def test_timers_keep_their_rate_while_hidden(self):
        self.assert_rate_kept("/__nb_win_close", lambda window: not window.is_viewable())

    def test_timers_keep_their_rate_while_minimised(self):
        self.assert_rate_kept("/__nb_win_min", lambda window: "_NET_WM_STATE_HIDDEN" in window.net_wm_state())

if __name__ == "__main__":
    unittest.main()
