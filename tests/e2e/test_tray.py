"""The Linux tray through the real tray protocols, driven like a desktop
panel would: a StatusNotifierItem host of our own on a private session bus,
and trayer as the XEmbed tray. The program under test is tray_probe: the
program's set-up with the real tray and autostart entry and a recording
window shell, which prints each window request it gets (tests/e2e/run
builds it in the debug build):

    tests/e2e/run test_tray
"""
import queue
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
from pathlib import Path

from harness import ROOT, TRAY_PROBE, VirtualDisplay, wait_for
from harness.tray import Item, SessionBus, TrayHost, icon_pixel

ORIGIN = "https://app.brightmoor.net"


class Probe:
    def __init__(self, env, roaming):
        self.process = subprocess.Popen([str(TRAY_PROBE), str(roaming)], env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        assert self.next_line() == "tray ready"

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))

    def next_line(self, timeout=10.0):
        return self.lines.get(timeout=timeout)

    def lines_for(self, seconds=0.5):
        """Every line printed within the next moment."""
        out, deadline = [], time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                out.append(self.lines.get(timeout=0.05))
            except queue.Empty:
                pass
        return out

    def navigate(self, url):
        self.process.stdin.write(f"navigate {url}\n")
        self.process.stdin.flush()
        return self.next_line()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class TrayProbeCase(unittest.TestCase):
    def setUp(self):
        # A bare X server: the panel is the test's own bus and trayer.
        self.display = VirtualDisplay(screen=(1280, 1024), desktop=False)
        self.addCleanup(self.display.close)
        self.bus = SessionBus()
        self.addCleanup(self.bus.close)
        self.home = Path(tempfile.mkdtemp(prefix="nimbra-e2e-"))
        self.addCleanup(shutil.rmtree, self.home, True)
        self.roaming = self.home / "roaming"
        self.entry = self.home / "config/autostart/Nimbra.desktop"
        self.marker = self.roaming / "net.brightmoor.task/.autostart_disabled"
        self.env = dict(self.display.env, DBUS_SESSION_BUS_ADDRESS=self.bus.address,
                        XDG_CONFIG_HOME=str(self.home / "config"), HOME=str(self.home),
                        XDG_RUNTIME_DIR=str(self.home), GDK_BACKEND="x11", NO_AT_BRIDGE="1")

    def start_probe(self):
        probe = Probe(self.env, self.roaming)
        self.addCleanup(probe.stop)
        return probe


class StatusNotifierItem(TrayProbeCase):
    def setUp(self):
        super().setUp()
        self.host = TrayHost(self.bus)
        self.addCleanup(self.host.close)

    def start(self):
        probe = self.start_probe()
        return probe, Item(self.bus, *self.host.only_item())

    def test_the_icon_registers_with_its_identity_and_image(self):
        _probe, item = self.start()
        props = item.properties()
        self.assertEqual(props["Id"], "nimbra-tray")
        self.assertEqual(props["ToolTip"][2], "Nimbra")
        self.assertEqual(props["Status"], "Active")
        self.assertFalse(props["ItemIsMenu"])
        self.assertEqual(props["Menu"], "/StatusNotifierItem/Menu")
        width, height, data = props["IconPixmap"][0]
        self.assertEqual((width, height, len(data)), (128, 128, 128 * 128 * 4))
        self.assertEqual(icon_pixel(props["IconPixmap"], 64, 12), (0xFF, 0x22, 0xC5, 0x5E))
        self.assertEqual(icon_pixel(props["IconPixmap"], 0, 0)[0], 0)

    def test_the_icon_is_named_in_the_icon_theme_once_installed_there(self):
        # As the package installs it: hicolor's 128x128/status folder, here
        # in the user's data folder. A copy that is not installed names none,
        # so no host draws a missing image instead of the pixmap.
        installed = self.home / "data/icons/hicolor/128x128/status/net.brightmoor.task-tray.png"
        for install, name in ((False, ""), (True, "net.brightmoor.task-tray")):
            with self.subTest(installed=install):
                if install:
                    installed.parent.mkdir(parents=True)
                    shutil.copy(ROOT / "src/desktop/assets/tray_icon.png", installed)
                probe = Probe(dict(self.env, XDG_DATA_HOME=str(self.home / "data")), self.roaming)
                try:
                    props = Item(self.bus, *self.host.only_item()).properties()
                    self.assertEqual(props["IconName"], name)
                    self.assertEqual(len(props["IconPixmap"]), 1)  # kept for hosts without the theme
                finally:
                    probe.stop()
                    wait_for(lambda: not self.host.registered(), timeout=5, what="the item to go")

    def test_the_menu_is_the_six_entries(self):
        _probe, item = self.start()
        menu = [props for _id, props in item.menu()]
        self.assertEqual([p.get("label") for p in menu],
                         ["Open Nimbra", "Reload", None, "Launch at startup", None, "Quit Nimbra"])
        self.assertEqual([p.get("type") for p in menu], [None, None, "separator", None, "separator", None])
        self.assertEqual(menu[1].get("shortcut"), [["Control", "r"]])
        self.assertEqual(menu[3].get("toggle-type"), "checkmark")
        self.assertEqual(menu[3].get("toggle-state"), 1)  # first start: switched on

    def test_activate_shows_the_main_window_and_other_clicks_do_not(self):
        probe, item = self.start()
        item.call("SecondaryActivate")
        self.assertEqual(probe.lines_for(), [])
        item.call("Activate")
        self.assertEqual(probe.lines_for(), ["show main", "unminimise main", "focus main"])

    def test_open_and_reload(self):
        probe, item = self.start()
        item.click("Open Nimbra")
        self.assertEqual(probe.lines_for(), ["show main", "unminimise main", "focus main"])
        item.click("Reload")
        self.assertEqual(probe.lines_for(), ["reload main"])  # not shown

    def test_launch_at_startup_flips_the_mark_and_the_entry_together(self):
        _probe, item = self.start()
        self.assertTrue(self.entry.exists())
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 0, what="the mark to clear")
        self.assertFalse(self.entry.exists())
        self.assertEqual(self.marker.read_text(), "1")
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 1, what="the mark to come back")
        self.assertTrue(self.entry.exists())
        self.assertFalse(self.marker.exists())

    def test_quit_exits_zero_and_the_icon_leaves(self):
        probe, item = self.start()
        item.click("Quit Nimbra")
        self.assertEqual(probe.process.wait(timeout=10), 0)
        self.assertEqual(self.host.registered(), {})
        self.assertFalse(self.bus.has_owner(item.name))

    def test_a_host_without_menus_gets_the_menu_from_context_menu(self):
        probe, item = self.start()
        item.call("ContextMenu", 10, 10)
        time.sleep(0.5)
        subprocess.run(["xdotool", "key", "Up", "Return"], env=self.env)  # the last item: "Quit Nimbra"
        self.assertEqual(probe.process.wait(timeout=10), 0)

    def test_the_pages_command_switches_only_for_on_equals_one(self):
        probe, item = self.start()
        for query, on in [("?on=0", False), ("?on=1", True), ("?on=true", False), ("?on=1", True),
                          ("?ON=1", False), ("", False)]:
            with self.subTest(query=query):
                self.assertEqual(probe.navigate(f"{ORIGIN}/__nb_autostart{query}"), "navigation cancelled")
                self.assertEqual(self.entry.exists(), on)
                self.assertEqual(self.marker.exists(), not on)
        self.assertEqual(item.toggle_state("Launch at startup"), 1)  # the tray mark stays as it was

    def test_starts_keep_or_restore_the_entry_as_the_user_chose(self):
        probe, item = self.start()
        self.assertIn("Exec=", self.entry.read_text())
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 0, what="the switch to finish")
        probe.stop()

        probe, item = self.start()  # unticked: stays off
        self.assertFalse(self.entry.exists())
        self.assertEqual(item.toggle_state("Launch at startup"), 0)
        item.click("Launch at startup")
        wait_for(lambda: item.toggle_state("Launch at startup") == 1, what="the switch to finish")
        probe.stop()

        self.entry.write_text(self.entry.read_text() + "Hidden=true\n")  # switched off by hand
        _probe, item = self.start()
        self.assertNotIn("Hidden", self.entry.read_text())
        self.assertEqual(item.toggle_state("Launch at startup"), 1)


class XEmbed(TrayProbeCase):
    """No watcher on the bus: the icon goes into the XEmbed tray."""

    def setUp(self):
        super().setUp()
        self.tray = subprocess.Popen(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                      "--width", "200", "--height", "48"],
                                     env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.tray.wait)
        self.addCleanup(self.tray.terminate)
        self.tray_window = wait_for(lambda: self.windows_named("panel"), what="the tray")[0]

    def x(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True).stdout

    def windows_named(self, name):
        return self.x("xdotool", "search", "--onlyvisible", "--classname", name).split()

    def tray_icons(self):
        """Windows embedded in the tray (its children's children)."""
        tree = self.x("xwininfo", "-children", "-id", self.tray_window)
        return [line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")]

    def icon(self):
        return wait_for(lambda: [w for w in self.embedded() if "nimbra-tray" in self.x("xprop", "-id", w)],
                        what="the icon in the tray")[0]

    def embedded(self):
        out = []
        for child in self.tray_icons():
            tree = self.x("xwininfo", "-tree", "-id", child)
            out += [line.split()[0] for line in tree.splitlines() if line.strip().startswith("0x")]
        return out

    def click(self, window, button):
        self.x("xdotool", "mousemove", "--window", window, "5", "5", "click", str(button))

    def test_the_icon_embeds_and_answers_clicks(self):
        probe = self.start_probe()
        icon = self.icon()
        self.click(icon, 3)  # right: the menu, nothing else
        self.assertEqual(probe.lines_for(), [])
        self.x("xdotool", "key", "Escape")
        self.click(icon, 1)
        self.assertEqual(probe.lines_for(), ["show main", "unminimise main", "focus main"])

    def test_quit_from_the_menu_removes_the_icon(self):
        probe = self.start_probe()
        icon = self.icon()
        self.click(icon, 3)
        time.sleep(0.5)
        self.x("xdotool", "key", "Up", "Return")  # the last item: "Quit Nimbra"
        self.assertEqual(probe.process.wait(timeout=10), 0)
        wait_for(lambda: icon not in self.embedded(), what="the icon to leave the tray")


if __name__ == "__main__":
    unittest.main()
