"""The tray, launch at log-on and the single instance of the real nimbra
executable, seen from outside: through a StatusNotifierItem host of our own
on a private session bus, the XEmbed tray trayer, the X tools and the
stand-in service's page events.

Needs the e2e build and Debian's python3 with python3-gi; tests/e2e/run
builds the one and uses the other:
    tests/e2e/run test_desktop
"""
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

import harness
from harness import Nimbra, home_env, wait_for
from harness.tray import Item, SessionBus, TrayHost

display = None
service = None


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


def main_windows_on_display():
    """The ids of every process's main window."""
    return [w for w in display.run("xdotool", "search", "--all", "--classname", "nimbra").split()
            if 'WM_WINDOW_ROLE(STRING) = "main"' in display.run("xprop", "-id", w, "WM_WINDOW_ROLE")]


class Home:
    """One user's folders and session, kept across several starts."""

    def __init__(self, bus):
        self.path = Path(tempfile.mkdtemp(prefix="nimbra-desktop-"))
        # What the home adds to harness.home_env: the test's own bus.
        self.env = {"DBUS_SESSION_BUS_ADDRESS": bus.address, "NO_AT_BRIDGE": "1"}
        self.entry = self.path / "config/autostart/Nimbra.desktop"
        self.marker = self.path / "data/net.brightmoor.task/.autostart_disabled"

    def full_env(self):
        """The environment harness.Nimbra gives a process in this home."""
        return home_env(display, self.path, self.env)

    def local_state(self):
        """The program's own files (the two device-id copies, the autostart
        marker) with their change times, and what the data folders hold."""
        files = [self.path / "data/Nimbra/device-id", self.path / "data/net.brightmoor.task/device-id",
                 self.marker]
        state = {str(f): f.stat().st_mtime_ns if f.exists() else None for f in files}
        for folder in ("data/Nimbra", "data/net.brightmoor.task"):
            state[folder] = sorted(p.name for p in (self.path / folder).iterdir())
        return state

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class DesktopCase(unittest.TestCase):
    def setUp(self):
        service.reset()
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.host = TrayHost(self.bus)
        self.addCleanup(self.host.close)
        self.home = Home(self.bus)
        self.addCleanup(self.home.remove)

    def start(self):
        """A first instance with its main window and tray icon up."""
        since = service.last_seq()
        nimbra = Nimbra(display, extra_env=self.home.env, home=self.home.path)
        self.addCleanup(nimbra.stop, keep_home=True)
        main = nimbra.window("main")
        load = service.wait_for_event(kind="page-loaded", since=since, timeout=15)
        item = Item(self.bus, *self.host.only_item())
        return nimbra, main, item, load

    def navigate(self, path):
        service.queue_action("navigate", url=path)

    def hide(self, main):
        self.navigate("/__nb_win_close")
        # Withdrawn: a minimised window is not viewable either, but it still
        # has its WM_STATE until the hide has been carried out.
        wait_for(lambda: not main.is_viewable() and "window state" not in main.prop("WM_STATE"),
                 what="the main window to be hidden")

    def assert_in_front(self, main):
        wait_for(main.is_viewable, what="the main window to be shown")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" not in main.net_wm_state(), what="the window to be un-minimised")
        wait_for(lambda: display.run("xdotool", "getactivewindow").strip() == main.id,
                 what="the main window to have the focus")


class Tray(DesktopCase):
    def test_the_icon_appears_and_a_left_click_shows_the_hidden_window(self):
        _nimbra, main, item, _load = self.start()
        props = item.properties()
        self.assertEqual((props["Id"], props["ToolTip"][2]), ("nimbra-tray", "Nimbra"))
        self.hide(main)
        item.call("SecondaryActivate")
        time.sleep(0.5)
        self.assertFalse(main.is_viewable())
        item.call("Activate")
        self.assert_in_front(main)

    def test_open_shows_the_same_page(self):
        _nimbra, main, item, load = self.start()
        self.hide(main)
        item.click("Open Nimbra")
        self.assert_in_front(main)
        time.sleep(0.5)
        self.assertEqual(service.events(since=load["seq"], kind="page-loaded"), [])

    def test_reload_reloads_the_page_where_it_is_and_leaves_the_window_hidden(self):
        _nimbra, main, item, load = self.start()
        address = service.run_action("push-state", url="/task?list=habits#/habits/42")
        self.assertEqual(address, service.http_origin + "/task?list=habits#/habits/42")
        self.hide(main)
        item.click("Reload")
        reloaded = service.wait_for_event(kind="page-loaded", since=load["seq"])
        self.assertEqual(reloaded["href"], address)
        self.assertEqual(reloaded["visibility"], "hidden")
        self.assertFalse(main.is_viewable())

    def test_launch_at_startup_flips_the_mark_and_the_entry_together(self):
        _nimbra, _main, item, load = self.start()
        self.assertIs(load["globals"]["__NIMBRA_AUTOSTART__"], True)
        self.assertIn(f"Exec={harness.BINARY.resolve()}\n", self.home.entry.read_text())
        self.assertEqual(item.toggle_state("Launch at startup"), 1)
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 0, what="the mark to clear")
        self.assertFalse(self.home.entry.exists())
        self.assertEqual(self.home.marker.read_text(), "1")
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 1, what="the mark to come back")
        self.assertTrue(self.home.entry.exists())
        self.assertFalse(self.home.marker.exists())

    def test_quit_ends_with_zero_and_the_icon_leaves(self):
        nimbra, _main, item, _load = self.start()
        item.click("Quit Nimbra")
        self.assertEqual(nimbra.process.wait(timeout=10), 0)
        self.assertEqual(self.host.registered(), {})
        self.assertFalse(self.bus.has_owner(item.name))


class LaunchAtStartup(DesktopCase):
    def test_the_pages_command(self):
        _nimbra, _main, item, _load = self.start()
        for query, on in [("?on=0", False), ("?on=1", True), ("?on=true", False), ("?on=1", True),
                          ("?ON=1", False)]:
            with self.subTest(query=query):
                self.navigate("/__nb_autostart" + query)
                wait_for(lambda: self.home.entry.exists() == on and self.home.marker.exists() != on,
                         what=f"entry {'on' if on else 'off'}")
        self.assertEqual(item.toggle_state("Launch at startup"), 1)  # the tray mark is not told

    def test_the_entry_starts_this_launcher_and_looks_like_the_menus(self):
        self.start()
        entry = dict(line.split("=", 1) for line in self.home.entry.read_text().splitlines() if "=" in line)
        self.assertEqual(shlex.split(entry["Exec"].replace("%%", "%")), [str(harness.BINARY.resolve())])
        self.assertEqual((entry["Name"], entry["Icon"], entry["Comment"]),
                         ("Nimbra", "net.brightmoor.task", "Turn tasks into lasting habits"))

    def test_next_starts_follow_the_users_choice(self):
        nimbra, _main, item, _load = self.start()
        self.assertTrue(self.home.entry.exists())  # the first start writes the entry
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 0, what="the switch to finish")
        self.assertFalse(self.home.entry.exists())
        self.assertTrue(self.home.marker.exists())
        nimbra.stop(keep_home=True)

        nimbra, _main, item, load = self.start()
        self.assertFalse(self.home.entry.exists())
        self.assertIs(load["globals"]["__NIMBRA_AUTOSTART__"], False)
        self.assertEqual(item.toggle_state("Launch at startup"), 0)
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 1, what="the switch to finish")
        self.assertTrue(self.home.entry.exists())
        self.assertFalse(self.home.marker.exists())
        nimbra.stop(keep_home=True)

        self.home.entry.write_text(self.home.entry.read_text().replace("enabled=true", "enabled=false"))
        _nimbra, _main, item, load = self.start()  # switched off by hand: switched on again
        self.assertIn("X-GNOME-Autostart-enabled=true", self.home.entry.read_text())
        self.assertIs(load["globals"]["__NIMBRA_AUTOSTART__"], True)


class SingleInstance(DesktopCase):
    def test_a_second_start_hands_over_and_ends(self):
        _nimbra, main, _item, _load = self.start()
        self.navigate("/__nb_win_min")
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in main.net_wm_state(), what="the window to be minimised")
        self.hide(main)
        before = self.home.local_state()
        elsewhere = tempfile.mkdtemp(prefix="nimbra-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)

        started = time.monotonic()
        second = subprocess.run([str(harness.BINARY), "--some", "argument"], env=self.home.full_env(),
                                cwd=elsewhere, capture_output=True, timeout=10)
        print(f"\nsecond start handed over in {time.monotonic() - started:.3f} s")
        self.assertEqual(second.returncode, 0, second.stderr)

        self.assert_in_front(main)
        self.assertEqual(main_windows_on_display(), [main.id])
        self.assertEqual(len(self.host.registered()), 1)
        self.assertEqual(self.home.local_state(), before)


class XEmbed(DesktopCase):
    """Without a watcher on the bus the icon goes into the XEmbed tray."""

    def test_the_icon_embeds_and_a_left_click_shows_the_window(self):
        self.host.close()
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                 "--width", "200", "--height", "48"], env=self.home.full_env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(tray.wait)
        self.addCleanup(tray.terminate)
        wait_for(lambda: display.run("xdotool", "search", "--classname", "panel"), what="the tray")
        nimbra = Nimbra(display, extra_env=self.home.env, home=self.home.path)
        self.addCleanup(nimbra.stop, keep_home=True)
        main = nimbra.window("main")
        icon = wait_for(lambda: [w for w in display.run("xdotool", "search", "--classname", "nimbra-tray").split()
                                 if "_XEMBED_INFO" in display.run("xprop", "-id", w)],
                        what="the icon in the tray")[0]
        self.hide(main)
        display.run("xdotool", "mousemove", "--window", icon, "5", "5", "click", "1")
        wait_for(main.is_viewable, what="the main window to be shown")
        self.assertEqual(nimbra.glib_warnings(), [])  # an embedded icon once brought a GDK critical


if __name__ == "__main__":
    unittest.main()
