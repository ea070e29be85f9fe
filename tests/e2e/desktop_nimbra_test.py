"""The tray, launch at log-on and the single instance of the real nimbra
executable, seen from outside: through a StatusNotifierItem host of our own
on a private session bus, the XEmbed tray trayer, the X tools and the
stand-in pages' events.

Needs the e2e build (tests/e2e/run builds it) and Debian's python3 with
python3-gi:
    /usr/bin/python3 -m unittest discover -s tests/e2e -p 'desktop_*_test.py'
"""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from desktop_support import Item, SessionBus, TrayHost, wait_for

try:
    import harness
    from harness import VirtualDisplay
    from page_server import PageServer
except ImportError as missing:  # a tree without the window shell's end-to-end harness
    raise unittest.SkipTest(f"no end-to-end harness: {missing}")

display = None
server = None


def setUpModule():
    global display, server
    if not harness.BINARY.exists():
        raise unittest.SkipTest(f"no e2e build at {harness.BINARY}")
    display = VirtualDisplay()
    server = PageServer()


def tearDownModule():
    server.close()
    display.close()


def main_windows_on_display():
    """The ids of every process's main window."""
    return [w for w in display.run("xdotool", "search", "--all", "--classname", "nimbra").split()
            if 'WM_WINDOW_ROLE(STRING) = "main"' in display.run("xprop", "-id", w, "WM_WINDOW_ROLE")]


class Home:
    """One user's folders, kept across several starts."""

    def __init__(self, bus):
        self.path = Path(tempfile.mkdtemp(prefix="nimbra-desktop-"))
        runtime = self.path / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = dict(display.env, HOME=str(self.path), XDG_DATA_HOME=str(self.path / "data"),
                        XDG_CACHE_HOME=str(self.path / "cache"), XDG_CONFIG_HOME=str(self.path / "config"),
                        XDG_RUNTIME_DIR=str(runtime), DBUS_SESSION_BUS_ADDRESS=bus.address, NO_AT_BRIDGE="1")
        self.env.pop("XDG_DATA_DIRS", None)
        self.entry = self.path / "config/autostart/Nimbra.desktop"
        self.marker = self.path / "data/net.brightmoor.task/.autostart_disabled"

    def local_state(self):
        """Every file under the data folder with its change time and size."""
        data = self.path / "data"
        return {str(p): (p.stat().st_mtime_ns, p.stat().st_size) for p in data.rglob("*") if p.is_file()}

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


class Instance(harness.Nimbra):
    """A nimbra process in a Home that outlives it."""

    def __init__(self, home, *arguments, cwd=None):
        self.display = display
        self.home = home.path
        self.log_path = home.path / f"nimbra-{time.monotonic_ns()}.log"
        self._log = open(self.log_path, "w")
        self.process = subprocess.Popen([str(harness.BINARY), *arguments], env=home.env, cwd=cwd,
                                        stdout=self._log, stderr=subprocess.STDOUT, start_new_session=True)

    def stop(self):
        if self.alive():
            os.killpg(self.process.pid, 15)
            self.process.wait(timeout=10)
        self._log.close()


class DesktopCase(unittest.TestCase):
    def setUp(self):
        server.clear()
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.host = TrayHost(self.bus)
        self.addCleanup(self.host.close)
        self.home = Home(self.bus)
        self.addCleanup(self.home.remove)

    def start(self):
        """A first instance with its main window and tray icon up."""
        server.clear()
        nimbra = Instance(self.home)
        self.addCleanup(nimbra.stop)
        main = nimbra.window("main")
        load = self.wait_for_event("load")
        item = Item(self.bus, *self.host.only_item())
        return nimbra, main, item, load

    def wait_for_event(self, kind, after=None, **fields):
        def find():
            for event in server.events(kind):
                if after is not None and event["time"] <= after["time"]:
                    continue
                if all(event.get(key) == value for key, value in fields.items()):
                    return event
            return None
        return wait_for(find, 15.0, what=f"a {kind} event {fields}")

    def hide(self, main):
        server.queue("/task", {"navigate": "/__nb_win_close"})
        wait_for(lambda: not main.is_viewable(), what="the main window to be hidden")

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
        ticks = self.wait_for_event("ticks", after={"time": time.time() * 1000})
        self.assertEqual(ticks["instance"], load["instance"])

    def test_reload_reloads_the_page_and_leaves_the_window_hidden(self):
        _nimbra, main, item, load = self.start()
        self.hide(main)
        item.click("Reload")
        reloaded = self.wait_for_event("load", after=load)
        self.assertNotEqual(reloaded["instance"], load["instance"])
        self.assertFalse(main.is_viewable())

    def test_launch_at_startup_flips_the_mark_and_the_entry_together(self):
        _nimbra, _main, item, load = self.start()
        self.assertIs(load["autostart"], True)
        self.assertIn(f"Exec={harness.BINARY}\n", self.home.entry.read_text())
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
                server.queue("/task", {"navigate": "/__nb_autostart" + query})
                wait_for(lambda: self.home.entry.exists() == on and self.home.marker.exists() != on,
                         what=f"entry {'on' if on else 'off'}")
        self.assertEqual(item.toggle_state("Launch at startup"), 1)  # the tray mark is not told

    def test_next_starts_follow_the_users_choice(self):
        nimbra, _main, item, _load = self.start()
        self.assertTrue(self.home.entry.exists())  # the first start writes the entry
        item.click("Launch at startup")
        wait_for(lambda: not self.home.entry.exists(), what="the entry to go")
        nimbra.stop()

        nimbra, _main, item, load = self.start()
        self.assertFalse(self.home.entry.exists())
        self.assertIs(load["autostart"], False)
        self.assertEqual(item.toggle_state("Launch at startup"), 0)
        item.click("Launch at startup")
        wait_for(self.home.entry.exists, what="the entry to come back")
        nimbra.stop()

        self.home.entry.write_text(self.home.entry.read_text().replace("enabled=true", "enabled=false"))
        _nimbra, _main, item, load = self.start()  # switched off by hand: switched on again
        self.assertIn("X-GNOME-Autostart-enabled=true", self.home.entry.read_text())
        self.assertIs(load["autostart"], True)


class SingleInstance(DesktopCase):
    def test_a_second_start_hands_over_and_ends(self):
        nimbra, main, _item, _load = self.start()
        server.queue("/task", {"navigate": "/__nb_win_min"})
        wait_for(lambda: "_NET_WM_STATE_HIDDEN" in main.net_wm_state(), what="the window to be minimised")
        self.hide(main)
        before = self.home.local_state()
        elsewhere = tempfile.mkdtemp(prefix="nimbra-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)

        started = time.monotonic()
        second = subprocess.run([str(harness.BINARY), "--some", "argument"], env=self.home.env, cwd=elsewhere,
                                capture_output=True, timeout=10)
        print(f"\nsecond start handed over in {time.monotonic() - started:.3f} s")
        self.assertEqual(second.returncode, 0, second.stderr)

        self.assert_in_front(main)
        self.assertEqual(main_windows_on_display(), [main.id])
        self.assertEqual(len(self.host.registered()), 1)
        self.assertEqual(self.home.local_state(), before)


class XEmbed(unittest.TestCase):
    """Without a watcher on the bus the icon goes into the XEmbed tray."""

    def test_the_icon_embeds_and_a_left_click_shows_the_window(self):
        bus = SessionBus()
        self.addCleanup(bus.close)
        home = Home(bus)
        self.addCleanup(home.remove)
        tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                                 "--width", "200", "--height", "48"], env=home.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(tray.wait)
        self.addCleanup(tray.terminate)
        wait_for(lambda: display.run("xdotool", "search", "--classname", "panel"), what="the tray")
        server.clear()
        nimbra = Instance(home)
        self.addCleanup(nimbra.stop)
        main = nimbra.window("main")
        icon = wait_for(lambda: [w for w in display.run("xdotool", "search", "--classname", "nimbra-tray").split()
                                 if "_XEMBED_INFO" in display.run("xprop", "-id", w)],
                        what="the icon in the tray")[0]
        server.queue("/task", {"navigate": "/__nb_win_close"})
        wait_for(lambda: not main.is_viewable(), what="the main window to be hidden")
        display.run("xdotool", "mousemove", "--window", icon, "5", "5", "click", "1")
        wait_for(main.is_viewable, what="the main window to be shown")


if __name__ == "__main__":
    unittest.main()
