"""The main window as a user and the service's task page see it."""

import time
import unittest
from urllib.parse import quote

import harness
from harness import Nimbra, wait_for, x11
from harness.tray import Item, SessionBus, TrayHost, with_tray_host

display = None
service = None

# The task page's title bar: the marked drag region fills it up to the three
# window buttons (46 px each) at its right end.
BAR_Y = 20
BUTTON_WIDTH = 46


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


class MainWindowCase(unittest.TestCase):
    """Starts Nimbra with a fresh home and waits for its task page."""

    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display, extra_env=self.nimbra_env())
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=15)

    def nimbra_env(self):
        """Additions to Nimbra's environment (none: the display's own bus,
        where no tray host runs)."""
        return None

    def loaded_after(self, event, timeout=10.0):
        return service.wait_for_event(kind="page-loaded", since=event["seq"], timeout=timeout)

    def navigate(self, url):
        service.queue_action("navigate", url=url)

    def wait_for_state(self, predicate, what):
        return wait_for(lambda: predicate(self.main.net_wm_state()), what=what)

    def drag(self, start, end):
        """Presses the primary button at `start`, moves to `end` in steps, lets go."""
        display.run("xdotool", "mousemove", str(start[0]), str(start[1]), "mousedown", "1")
        time.sleep(0.3)
        for step in range(1, 6):
            x = start[0] + (end[0] - start[0]) * step // 5
            y = start[1] + (end[1] - start[1]) * step // 5
            display.run("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.05)
        time.sleep(0.3)
        display.run("xdotool", "mouseup", "1")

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
        self.assertEqual(self.first_load["href"], service.http_origin + "/task")
        time.sleep(1)  # let the page paint
        self.assertTrue(self.main.screenshot("main-window.png").exists())

    def test_class_and_icon_are_those_of_the_desktop_entry(self):
        # The desktop entry (packaging/linux) matches the windows by this
        # class (StartupWMClass) and shows the same icon.
        self.assertIn('WM_CLASS(STRING) = "nimbra", "net.brightmoor.task"', self.main.prop("WM_CLASS"))
        text = display.run("xprop", "-id", self.main.id, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON")
        values = [int(v) for v in text.partition("=")[2].split(",")]
        pixels = (harness.BINARY.parent / "src" / "desktop" / "window_icon.rgba").read_bytes()
        argb = [a << 24 | r << 16 | g << 8 | b
                for r, g, b, a in (pixels[i:i + 4] for i in range(0, len(pixels), 4))]
        self.assertEqual(values[:2], [32, 32])
        self.assertEqual(values[2:2 + 32 * 32], argb)
        self.assertTrue(any(v >> 24 == 0 for v in argb) and any(v >> 24 == 255 for v in argb))

    def test_inner_area_never_gets_smaller_than_380_by_560(self):
        self.assertIn("minimum size: 380 by 560", self.main.prop("WM_NORMAL_HINTS"))
        display.run("xdotool", "windowsize", self.main.id, "200", "200")
        time.sleep(0.5)
        _, _, width, height, _ = self.main.geometry()
        self.assertEqual((width, height), (380, 560))
        state = service.run_action("read-state")
        self.assertEqual((state["inner_width"], state["inner_height"]), (380, 560))

    def test_start_up_globals_and_device_identifier_reach_the_page(self):
        self.assertEqual(self.first_load["globals"], {
            "__NIMBRA_DESKTOP__": True, "__NIMBRA_DESKTOP_FRAMELESS__": True,
            "__NIMBRA_VERSION__": "1.0.1", "__NIMBRA_AUTOSTART__": True})
        stored = (self.nimbra.home / "data" / "net.brightmoor.task" / "device-id").read_text().strip()
        self.assertRegex(stored, r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(self.first_load["device_id"], stored)

    def test_local_storage_survives_a_restart(self):
        service.run_action("set-storage", key="brightmoor-todo-token", value="kept")
        home = self.nimbra.home
        self.nimbra.stop(keep_home=True)
        self.nimbra = Nimbra(display, home=home)
        self.addCleanup(self.nimbra.stop)
        self.loaded_after(self.first_load, timeout=15)
        self.assertEqual(service.run_action("read-storage", key="brightmoor-todo-token"), "kept")


class ScreenFit(unittest.TestCase):
    """The main window on screens smaller than it wants, each its own display."""

    def test_the_window_is_centred_in_the_work_area_and_never_larger(self):
        rows = [
            # screen, GDK_SCALE, where the window goes and its size (X pixels)
            ((1280, 1024), "1", (80, 102, 1120, 820)),
            ((1920, 1080), "2", (0, 0, 1920, 1080)),  # 960x540 to GTK: lower than the minimum
            ((1024, 600), "1", (0, 0, 1024, 600)),
            ((800, 1280), "1", (0, 230, 800, 820)),
        ]
        for screen, scale, geometry in rows:
            with self.subTest(screen=screen, scale=scale):
                service.reset()
                small = harness.VirtualDisplay(screen=screen)
                try:
                    nimbra = Nimbra(small, extra_env={"GDK_SCALE": scale})
                    try:
                        main = nimbra.window("main")
                        service.wait_for_event(kind="page-loaded", timeout=15)
                        self.assertEqual(main.geometry()[:4], geometry)
                    finally:
                        nimbra.stop()
                finally:
                    small.close()


class ReloadKeys(MainWindowCase):
    """On the service's page the keys reach the page, whose start-up script
    reloads it where it is."""

    def test_f5_and_ctrl_r_reload_the_page(self):
        previous = self.first_load
        for keys in ("F5", "ctrl+r", "ctrl+shift+R", "shift+F5"):
            with self.subTest(keys=keys):
                self.activate()
                display.run("xdotool", "key", keys)
                previous = self.loaded_after(previous)

    def test_a_page_at_another_address_keeps_it_over_each_reload_key(self):
        # One address loaded as such, one reached with pushState, one by a
        # fragment: the page reloads at each, never at the start address.
        loaded = self.first_load
        for keys in ("F5", "ctrl+r", "ctrl+shift+R"):
            for how in ("loaded", "pushState", "fragment"):
                with self.subTest(keys=keys, how=how):
                    address = f"{service.http_origin}/task?list=habits&how={how}"
                    if how == "loaded":
                        self.navigate(address)
                        loaded = self.loaded_after(loaded)
                    elif how == "pushState":
                        self.assertEqual(service.run_action("push-state", url=address), address)
                    else:
                        address = service.run_action("push-state", url=address)
                        service.run_action("navigate", url="#/habits/42")
                        address += "#/habits/42"
                        wait_for(lambda: service.run_action("read-state")["href"] == address,
                                 what="the fragment to be the page's")
                    self.activate()
                    display.run("xdotool", "key", keys)
                    loaded = self.loaded_after(loaded)
                    self.assertEqual(loaded["href"], address)

    def test_the_pages_own_listener_sees_f5(self):
        self.assertIs(service.run_action("watch-keys"), True)
        since = service.last_seq()
        self.activate()
        display.run("xdotool", "key", "F5")
        key = service.wait_for_event(kind="page-key", since=since)
        # The start-up script's listener ran first and took the default action.
        self.assertEqual((key["key"], key["default_prevented"]), ("F5", True))
        self.loaded_after(self.first_load)


class Zoom(MainWindowCase):
    """The page's zoom, seen as the page's width in CSS pixels (1120 at 100 %)."""

    def inner_width(self):
        return service.run_action("read-state")["inner_width"]

    def assert_zoom(self, level, what):
        wait_for(lambda: abs(self.inner_width() - 1120 / level) <= 2, what=f"{what}: zoom {level}")

    def scroll(self, button):
        display.run("xdotool", "keydown", "ctrl", "click", button, "keyup", "ctrl")

    def test_keys_and_ctrl_scroll_step_the_zoom_which_holds_across_loads(self):
        x, y, _, _, _ = self.main.geometry()
        display.run("xdotool", "mousemove", str(x + 500), str(y + 400))
        self.activate()
        steps = [
            (lambda: display.run("xdotool", "key", "ctrl+plus"), 1.1),
            (lambda: display.run("xdotool", "key", "ctrl+equal"), 1.25),
            (lambda: display.run("xdotool", "key", "ctrl+minus"), 1.1),
            (lambda: display.run("xdotool", "key", "ctrl+0"), 1.0),
            (lambda: display.run("xdotool", "key", "ctrl+KP_Subtract"), 0.9),
            (lambda: display.run("xdotool", "key", "ctrl+KP_Add"), 1.0),
            (lambda: self.scroll("4"), 1.1),  # wheel up
            (lambda: self.scroll("4"), 1.25),
            (lambda: self.scroll("5"), 1.1),  # wheel down
        ]
        for number, (step, level) in enumerate(steps):
            step()
            self.assert_zoom(level, f"step {number}")
        display.run("xdotool", "key", "F5")
        self.loaded_after(self.first_load)
        self.assert_zoom(1.1, "after a reload")
        self.navigate(service.http_origin + "/task?again")
        self.assert_zoom(1.1, "after a navigation")

        # A card shown now has its own scale.
        since = service.last_seq()
        for selector, value in (("#remind-title", "Zoom"), ("#remind-body", "card"), ("#remind-seconds", "0")):
            service.run_action("fill", selector=selector, value=value)
        service.queue_action("click", selector="#remind-start")
        self.assertEqual(service.wait_for_event(kind="card-loaded", since=since)["inner_width"], 420)
        self.assert_zoom(1.1, "while the card shows")

    def test_a_key_the_page_handles_stays_the_pages(self):
        # The page takes Ctrl+plus for itself and says so; Ctrl+minus it leaves.
        # (The handler comes with the image's error, so it is in place once the
        # page has kept its first key.)
        handler = ("document.addEventListener('keydown',function(e){if(e.ctrlKey&&(e.key==='+'||e.key==='=')){"
                   "e.preventDefault();NbDev.post('key-kept',{key:e.key});}},true);NbDev.post('key-listening',{})")
        service.run_action("add-html", html=f'<img src="/no-such-image" onerror="{handler}">',
                           left=0, top=0, width=1, height=1)
        service.wait_for_event(kind="key-listening")
        self.activate()
        since = service.last_seq()
        display.run("xdotool", "key", "ctrl+plus")
        service.wait_for_event(kind="key-kept", since=since)
        display.run("xdotool", "key", "ctrl+minus")
        # Keys arrive in order: had the first zoomed in, this would be 100 %.
        self.assert_zoom(0.9, "Ctrl+minus after a kept Ctrl+plus")


class CloseRequests(MainWindowCase):
    """A close request, the page's own close button included, hides the
    window while a tray host shows the icon to come back by; without one it
    minimises it; Ctrl+Q quits."""

    WAYS = ("alt+F4", "window manager", "page's close button")

    def nimbra_env(self):
        # A bus of the test's own, so that the tray host can come and go.
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.tray = None
        return {"DBUS_SESSION_BUS_ADDRESS": self.bus.address}

    def start_tray_host(self):
        self.tray = TrayHost(self.bus)
        self.addCleanup(self.tray.close)
        self.tray.only_item()

    def request_close(self, way):
        if way == "alt+F4":
            self.activate()
            display.run("xdotool", "key", "alt+F4")
        elif way == "window manager":
            x11.send_net_close_window(display.name, self.main.id)
        else:
            service.queue_action("click", selector="#win-close")

    def assert_hidden_not_closed(self):
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")
        self.assertNotIn("Iconic", self.main.prop("WM_STATE"))
        self.assert_still_there()
        # The page keeps running, unreloaded.
        state = service.run_action("read-state")
        self.assertEqual(state["visibility"], "hidden")
        self.assertEqual(service.events(since=self.first_load["seq"], kind="page-loaded"), [])

    def assert_minimised_not_closed(self):
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")
        self.assertIn("Iconic", self.main.prop("WM_STATE"))
        self.assert_still_there()

    def assert_still_there(self):
        self.assertTrue(self.nimbra.alive())
        self.assertEqual(len(self.nimbra.windows("main")), 1)

    def restore(self):
        display.run("xdotool", "windowmap", "--sync", self.main.id)
        self.activate()
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" not in s, "the window to be back")

    def test_with_a_tray_host_close_hides_the_window(self):
        self.start_tray_host()
        for way in self.WAYS:
            with self.subTest(way=way):
                self.request_close(way)
                self.assert_hidden_not_closed()
                self.restore()

    def test_without_a_tray_host_close_minimises_until_one_appears(self):
        # No StatusNotifierWatcher on this bus and no XEmbed tray on the display.
        for way in self.WAYS:
            with self.subTest(way=way):
                self.request_close(way)
                self.assert_minimised_not_closed()
                self.restore()
        # A panel with a tray starts later: the icon moves into it, and close
        # hides again.
        self.start_tray_host()
        for way in ("alt+F4", "page's close button"):
            with self.subTest(way=way, tray="appeared"):
                self.request_close(way)
                self.assert_hidden_not_closed()
                self.restore()

    def test_ctrl_q_quits(self):
        self.activate()
        display.run("xdotool", "key", "ctrl+q")
        wait_for(lambda: not self.nimbra.alive(), what="Nimbra to end")
        self.assertEqual(self.nimbra.process.returncode, 0)


class QuitAsksThePage(MainWindowCase):
    """Ctrl+Q and the tray's "Quit Nimbra" ask the page first: a page with
    unsaved input (a beforeunload handler) holds the quit while its question
    is up and when its user stays; a hung page does not keep Nimbra."""

    def nimbra_env(self):
        return with_tray_host(self)

    def run_in_page(self, script):
        """Runs `script` in the task page, once it reported that it ran."""
        since = service.last_seq()
        report = ("fetch('/__dev/event', {method: 'POST', headers: {'Content-Type': 'application/json'},"
                  " body: JSON.stringify({kind: 'script-ran'})});")
        code = (report + script).replace("&", "&amp;").replace('"', "&quot;")
        service.run_action("add-html", html=f'<img src="/no-such-image" onerror="{code}">',
                           left=0, top=0, width=1, height=1)
        service.wait_for_event(kind="script-ran", since=since)

    def ways(self):
        item = Item(self.bus, *self.tray.only_item())
        return {"ctrl+q": lambda: (self.activate(), display.run("xdotool", "key", "ctrl+q")),
                "tray": lambda: item.click("Quit Nimbra")}

    def centre(self):
        x, y, width, height, _ = self.main.geometry()
        return x + width // 2, y + height // 2

    def test_unsaved_input_holds_the_quit_until_the_user_lets_go(self):
        self.run_in_page("window.addEventListener('beforeunload', function (e) {"
                         " e.preventDefault(); e.returnValue = ''; });")
        # The engine asks only for a page the user has used.
        display.run("xdotool", "mousemove", *map(str, self.centre()), "click", "1")
        ways = self.ways()
        for way in ("ctrl+q", "tray"):
            with self.subTest(way=way):
                before = display.pixel(*self.centre())
                ways[way]()
                wait_for(lambda: display.pixel(*self.centre()) != before, what="the page's question")
                # Longer than a page that does not answer is waited for.
                time.sleep(harness.PAGE_ANSWER_WAIT + 2)
                self.assertTrue(self.nimbra.alive())
                self.activate()
                display.run("xdotool", "key", "Escape")  # stay on the page
                self.assertEqual(service.run_action("read-state")["visibility"], "visible")
                self.assertTrue(self.nimbra.alive())
        before = display.pixel(*self.centre())
        ways["ctrl+q"]()
        wait_for(lambda: display.pixel(*self.centre()) != before, what="the page's question")
        self.activate()
        display.run("xdotool", "key", "Return")  # leave the page
        wait_for(lambda: not self.nimbra.alive(), what="Nimbra to end")
        self.assertEqual(self.nimbra.process.returncode, 0)

    def test_a_hung_page_does_not_keep_nimbra(self):
        self.run_in_page("setTimeout(function () { for (;;) {} }, 200);")
        time.sleep(0.5)
        self.activate()
        display.run("xdotool", "key", "ctrl+q")
        wait_for(lambda: not self.nimbra.alive(), timeout=harness.PAGE_ANSWER_WAIT + 10, what="Nimbra to end")
        self.assertEqual(self.nimbra.process.returncode, 0)


class BridgeCommands(MainWindowCase):
    def test_minimise(self):
        self.navigate("/__nb_win_min")
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")
        self.assertIn("Iconic", self.main.prop("WM_STATE"))

    def test_maximise_twice_restores_size_and_place(self):
        display.run("xdotool", "windowmove", self.main.id, "123", "87")
        wait_for(lambda: self.main.geometry()[:2] == (123, 87), what="the window to move")
        before = self.main.geometry()
        service.queue_action("click", selector="#win-max")
        self.wait_for_state(lambda s: "MAXIMIZED_HORZ" in s and "MAXIMIZED_VERT" in s, "maximised")
        wait_for(lambda: self.main.geometry()[:4] == (0, 0) + harness.SCREEN, what="full-screen size")
        service.queue_action("click", selector="#win-max")
        self.wait_for_state(lambda s: "MAXIMIZED" not in s, "restored")
        wait_for(lambda: self.main.geometry() == before, what="the earlier size and place")

    def test_close_minimises_where_no_tray_host_runs(self):
        # The display's own bus has no tray host: hidden, the window could
        # not be brought back.
        self.navigate("/__nb_win_close")
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")
        self.assertIn("Iconic", self.main.prop("WM_STATE"))
        self.assertTrue(self.nimbra.alive())

    def test_a_hidden_window_leaves_no_hover_behind(self):
        # The page's close button says when the pointer enters and leaves it;
        # the user clicks it, and the pointer stays where the window was.
        listen = ("var b=document.getElementById('win-close');['mouseenter','mouseleave'].forEach(function(k){"
                  "b.addEventListener(k,function(){NbDev.post('hover',{state:k})})});NbDev.post('hover',{})")
        x, y, width, _, _ = self.main.geometry()
        display.run("xdotool", "mousemove", str(x + 300), str(y + 300))
        since = service.last_seq()
        service.run_action("add-html", html=f'<img src="/no-such-image" onerror="{listen}">',
                           left=0, top=0, width=1, height=1)
        since = service.wait_for_event(kind="hover", since=since)["seq"]  # listening
        display.run("xdotool", "mousemove", str(x + width - BUTTON_WIDTH // 2), str(y + BAR_Y))
        entered = service.wait_for_event(lambda e: e.get("state") == "mouseenter", kind="hover", since=since)
        display.run("xdotool", "click", "1")
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")
        service.wait_for_event(lambda e: e.get("state") == "mouseleave", kind="hover", since=entered["seq"])

    def test_external_link_reaches_the_desktop_opener(self):
        target = "https://example.org/path?x=1&y=%C3%A9#frag"
        self.navigate("/__nb_open_external?url=" + quote(target, safe=""))
        opened = wait_for(self.nimbra.opened_urls, what="the recording browser to be started")
        self.assertEqual(opened, [target])
        # The page stayed where it was, and the marked address never left Nimbra.
        self.assertEqual(service.events(since=self.first_load["seq"], kind="page-loaded"), [])
        self.assertEqual(service.events(kind="marker-request"), [])

    def test_external_link_is_handed_on_as_a_browser_reads_it(self):
        cases = [
            (" https:Example.ORG\\a\\..\\b c", "https://example.org/b%20c"),
            ("https://b\u00fccher.example:443/?q=\"x\"", "https://xn--bcher-kva.example/?q=%22x%22"),
            ("http://0x7f.1:8080/\tp", "http://127.0.0.1:8080/p"),
        ]
        for number, (written, opened) in enumerate(cases, start=1):
            with self.subTest(written=written):
                self.navigate("/__nb_open_external?url=" + quote(written, safe=""))
                urls = wait_for(lambda: len(self.nimbra.opened_urls()) >= number and self.nimbra.opened_urls(),
                                what="the recording browser to be started")
                self.assertEqual(urls[number - 1], opened)

    def test_answers_from_worker_threads_reach_the_page(self):
        # The update check runs off the main thread and answers with a page
        # script, which the shell carries to the main window.
        service.set_update_scenario("newer")
        service.queue_action("click", selector="#check-update")
        answer = service.wait_for_event(kind="update-callback", timeout=20)
        self.assertEqual((answer["name"], answer["args"]), ("nbUpdateAvailable", ["1.1.0", "Fixes"]))

    def test_marked_navigation_from_another_origin_runs_nothing(self):
        other_origin = service.http_origin.replace("127.0.0.1", "localhost")
        self.navigate(other_origin + "/task")
        other = self.loaded_after(self.first_load)
        self.assertTrue(other["href"].startswith(other_origin))
        self.navigate("/__nb_win_min")
        self.navigate("/__nb_open_external?url=" + quote("https://example.org/", safe=""))
        service.run_action("read-state")  # both navigations were handled before this
        time.sleep(0.5)
        self.assertNotIn("_NET_WM_STATE_HIDDEN", self.main.net_wm_state())
        self.assertTrue(self.main.is_viewable())
        self.assertEqual(self.nimbra.opened_urls(), [])
        self.assertEqual(service.events(kind="marker-request"), [])
        # Back on the service's own page, commands work again.
        self.navigate(service.http_origin + "/task")
        self.loaded_after(other)
        self.navigate("/__nb_win_min")
        self.wait_for_state(lambda s: "_NET_WM_STATE_HIDDEN" in s, "the window to be minimised")


class DragRegions(MainWindowCase):
    def double_press(self, x, y):
        display.run("xdotool", "mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")

    def test_marked_region_moves_the_window_and_double_press_maximises(self):
        x, y, _, _, _ = self.main.geometry()
        self.drag((x + 300, y + BAR_Y), (x + 500, y + BAR_Y + 100))
        wait_for(lambda: self.main.geometry()[:2] == (x + 200, y + 100), what="the window to follow the drag")
        moved = self.main.geometry()
        self.double_press(moved[0] + 300, moved[1] + BAR_Y)
        self.wait_for_state(lambda s: "MAXIMIZED_HORZ" in s, "maximised by a double press")
        self.double_press(300, BAR_Y)
        self.wait_for_state(lambda s: "MAXIMIZED" not in s, "restored by a double press")
        wait_for(lambda: self.main.geometry() == moved, what="the place from before")

    def test_dragging_a_maximised_window_restores_it_under_the_pointer(self):
        x, y, width, height, _ = self.main.geometry()
        service.queue_action("click", selector="#win-max")
        self.wait_for_state(lambda s: "MAXIMIZED_HORZ" in s, "maximised")
        wait_for(lambda: self.main.geometry()[2:4] == harness.SCREEN, what="the window to fill the screen")
        press = (320, BAR_Y)
        end = (700, 300)
        self.drag(press, end)
        self.wait_for_state(lambda s: "MAXIMIZED" not in s, "restored by the drag")
        # Its own size again, held where it was held: as far across in
        # proportion, as far from the top, and moved with the pointer.
        across = round(press[0] / harness.SCREEN[0] * width)
        expected = (end[0] - across, end[1] - press[1], width, height)
        wait_for(lambda: all(abs(a - b) <= 2 for a, b in zip(self.main.geometry()[:4], expected)),
                 what=f"the restored window at {expected}, not {self.main.geometry()[:4]}")

    def test_unmarked_area_and_window_buttons_do_not_drag(self):
        x, y, width, _, _ = self.main.geometry()
        self.drag((x + 300, y + 300), (x + 500, y + 400))  # the page's body
        self.drag((x + width - BUTTON_WIDTH // 2, y + BAR_Y), (x + width + 100, y + 120))  # close button
        time.sleep(0.5)
        self.assertEqual(self.main.geometry()[:2], (x, y))

    def test_pages_of_another_origin_cannot_drag(self):
        other_origin = service.http_origin.replace("127.0.0.1", "localhost")
        self.navigate(other_origin + "/task")  # the same page, with its marked title bar
        self.loaded_after(self.first_load)
        x, y, _, _, _ = self.main.geometry()
        self.drag((x + 300, y + BAR_Y), (x + 500, y + BAR_Y + 100))
        self.double_press(x + 300, y + BAR_Y)
        time.sleep(0.5)
        self.assertEqual(self.main.geometry()[:2], (x, y))
        self.assertNotIn("MAXIMIZED", self.main.net_wm_state())


class ResizeBorders(MainWindowCase):
    """The frameless window's edges and corners resize it, with the matching
    cursor; the page's drag region at the top edge does not get in the way."""

    # The moving sides, the cursor there, and how far the pointer goes.
    EDGES = [
        ({"top"}, "n-resize", (0, -40)),
        ({"bottom"}, "s-resize", (0, 40)),
        ({"left"}, "w-resize", (-40, 0)),
        ({"right"}, "e-resize", (40, 0)),
        ({"top", "left"}, "nw-resize", (-30, -20)),
        ({"top", "right"}, "ne-resize", (30, -20)),
        ({"bottom", "left"}, "sw-resize", (-30, 20)),
        ({"bottom", "right"}, "se-resize", (30, 20)),
        ({"bottom", "right"}, "se-resize", (-60, -50)),  # inwards
    ]

    def press_point(self, sides):
        """A point 2 px inside the sides (their middle for the others)."""
        x, y, width, height, _ = self.main.geometry()
        px = x + 2 if "left" in sides else x + width - 3 if "right" in sides else x + width // 3
        py = y + 2 if "top" in sides else y + height - 3 if "bottom" in sides else y + height // 2
        return px, py

    def place(self, x, y, width, height):
        display.run("xdotool", "windowsize", self.main.id, str(width), str(height))
        display.run("xdotool", "windowmove", self.main.id, str(x), str(y))
        wait_for(lambda: self.main.geometry()[:4] == (x, y, width, height), what="the window's starting place")

    def point_at(self, point, cursor):
        display.run("xdotool", "mousemove", *map(str, point))
        wait_for(lambda: x11.cursor_name(display.name) == cursor, what=f"the cursor {cursor}")

    def test_each_edge_and_corner_resizes_with_its_cursor(self):
        start = (400, 130, 1120, 820)
        for sides, cursor, (dx, dy) in self.EDGES:
            with self.subTest(sides=sorted(sides), move=(dx, dy)):
                self.place(*start)
                x, y, width, height = start
                expected = (x + dx if "left" in sides else x, y + dy if "top" in sides else y,
                            width - dx if "left" in sides else width + dx if "right" in sides else width,
                            height - dy if "top" in sides else height + dy if "bottom" in sides else height)
                press = self.press_point(sides)
                self.point_at(press, cursor)
                self.drag(press, (press[0] + dx, press[1] + dy))
                wait_for(lambda: self.main.geometry()[:4] == expected, what=f"the geometry {expected}")
        # Inside the borders the page keeps its own cursor.
        self.point_at((400 + 300, 130 + 300), "left_ptr")

    def test_never_smaller_than_380_by_560(self):
        x, y, _, _, _ = self.main.geometry()
        press = self.press_point({"top", "left"})
        self.point_at(press, "nw-resize")
        self.drag(press, (press[0] + 1000, press[1] + 500))
        wait_for(lambda: self.main.geometry()[2:4] == (380, 560), what="the minimum size")
        # The right and bottom edges stayed where they were.
        self.assertEqual(self.main.geometry()[:2], (x + 1120 - 380, y + 820 - 560))

    def test_no_borders_while_maximised(self):
        service.queue_action("click", selector="#win-max")
        self.wait_for_state(lambda s: "MAXIMIZED_HORZ" in s and "MAXIMIZED_VERT" in s, "maximised")
        wait_for(lambda: self.main.geometry()[:4] == (0, 0) + harness.SCREEN, what="full-screen size")
        for point in [(1, 500), (harness.SCREEN[0] - 2, harness.SCREEN[1] - 2)]:
            with self.subTest(point=point):
                display.run("xdotool", "mousemove", *map(str, point))
                time.sleep(0.3)
                self.assertNotIn("resize", x11.cursor_name(display.name))
                self.drag(point, (point[0] + 100, point[1] - 100))
                time.sleep(0.5)
                self.assertEqual(self.main.geometry()[:4], (0, 0) + harness.SCREEN)
        # Restored, it has them again.
        service.queue_action("click", selector="#win-max")
        self.wait_for_state(lambda s: "MAXIMIZED" not in s, "restored")
        self.point_at(self.press_point({"right"}), "e-resize")


class PageTimers(MainWindowCase):
    def nimbra_env(self):
        # A tray host shows the icon, so that the page's close hides the window.
        return with_tray_host(self)

    def setUp(self):
        super().setUp()
        self.tray.only_item()

    def tick_rate(self, seconds):
        """Timer ticks per second over the next `seconds`, from the page's reports."""
        since = service.last_seq()
        time.sleep(seconds)
        reports = service.events(since=since, kind="tick")
        self.assertGreaterEqual(len(reports), 3, "the page reported no ticks")
        reports = reports[1:]  # the first period may straddle the change
        rate = sum(r["ticks"] for r in reports) / (sum(r["elapsed_ms"] for r in reports) / 1000)
        return rate, reports[-1]

    def assert_rate_kept(self, command, is_away):
        service.run_action("start-ticks")
        shown, _ = self.tick_rate(4)
        self.navigate(command)
        wait_for(lambda: is_away(self.main), what="the window to go away")
        away, report = self.tick_rate(6)
        self.assertEqual(report["visibility"], "hidden")
        self.assertAlmostEqual(away, shown, delta=shown * 0.1)

    def test_timers_keep_their_rate_while_hidden(self):
        self.assert_rate_kept("/__nb_win_close", lambda window: not window.is_viewable())

    def test_timers_keep_their_rate_while_minimised(self):
        self.assert_rate_kept("/__nb_win_min", lambda window: "_NET_WM_STATE_HIDDEN" in window.net_wm_state())


if __name__ == "__main__":
    unittest.main()
