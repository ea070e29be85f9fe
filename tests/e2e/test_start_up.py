"""Start-up as seen from outside the process."""

import json
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from urllib.parse import quote

from harness import BINARY, Nimbra, VirtualDisplay, stand_in, wait_for

WEBVIEW_ARGUMENTS = ("--disable-background-timer-throttling --disable-renderer-backgrounding "
                     "--disable-backgrounding-occluded-windows")


class WithoutDisplay(unittest.TestCase):
    def test_no_display_stops_with_the_message(self):
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ["PATH"], "HOME": home}
            done = subprocess.run([str(BINARY)], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("nimbra: error while running Nimbra: cannot open the display", done.stderr)


class CommandLine(unittest.TestCase):
    """--version and --help are answered by the launcher alone: no display,
    no program module beside it, no instance check."""

    def test_version_and_help_print_and_end(self):
        cases = [
            (["--version"], "Nimbra 1.0.1\n"),
            (["--help"], "Usage: nimbra [--help | --version]\n"),
            (["-h"], "Usage: nimbra [--help | --version]\n"),
            (["https://elsewhere.example/", "--version", "--help"], "Nimbra 1.0.1\n"),
            (["--ignored", "--help", "--version"], "Usage: nimbra [--help | --version]\n"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            launcher = Path(folder) / "nimbra"
            shutil.copy(BINARY, launcher)
            runtime = Path(folder) / "runtime"
            runtime.mkdir(mode=0o700)
            env = {"PATH": os.environ["PATH"], "HOME": folder, "XDG_RUNTIME_DIR": str(runtime)}
            for arguments, expected in cases:
                with self.subTest(arguments=arguments):
                    done = subprocess.run([str(launcher), *arguments], env=env, capture_output=True,
                                          text=True, timeout=30)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                    self.assertTrue(done.stdout.startswith(expected), done.stdout)
            # Without them the lone launcher looks for its program, and fails.
            done = subprocess.run([str(launcher), "--other"], env=env, capture_output=True, text=True,
                                  timeout=30)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("nimbra: cannot load the program", done.stderr)

    def test_help_names_both_options(self):
        done = subprocess.run([str(BINARY), "--help"], capture_output=True, text=True, timeout=30)
        self.assertIn("--version", done.stdout)
        self.assertIn("Other arguments are ignored.", done.stdout)


class DisplayCase(unittest.TestCase):
    """A display and the stand-in service for the class's tests."""

    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay()
        cls.service = stand_in()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.display.close()


class WithDisplay(DisplayCase):
    def test_web_engine_variable_replaces_an_inherited_value(self):
        nimbra = Nimbra(self.display, extra_env={"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS": "--inherited"})
        self.addCleanup(nimbra.stop)
        nimbra.window("main")
        self.service.wait_for_event(kind="page-loaded", timeout=15)
        # The web engine's processes start with the program's environment as
        # it is by then (/proc shows a process's environment from its start).
        helpers = subprocess.run(["pgrep", "-P", str(nimbra.process.pid)], capture_output=True,
                                 text=True).stdout.split()
        self.assertTrue(helpers)
        with open(f"/proc/{helpers[0]}/environ", "rb") as file:
            environ = file.read().split(b"\0")
        values = [e for e in environ if e.startswith(b"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=")]
        self.assertEqual(values, [b"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS=" + WEBVIEW_ARGUMENTS.encode()])

    def test_javascript_runs_without_the_optimising_tiers_unless_the_user_chose(self):
        # Hidden all day with the page's timers ticking, the optimising tiers
        # grow the web process; a value the user set is theirs.
        for given, expected in ((None, b"false"), (b"true", b"true")):
            with self.subTest(given=given):
                self.service.reset()
                extra_env = {} if given is None else {"JSC_useDFGJIT": given.decode()}
                nimbra = Nimbra(self.display, extra_env=extra_env)
                nimbra.window("main")
                self.service.wait_for_event(kind="page-loaded", timeout=15)
                helpers = subprocess.run(["pgrep", "-P", str(nimbra.process.pid)], capture_output=True,
                                         text=True).stdout.split()
                self.assertTrue(helpers)
                for helper in helpers:
                    with open(f"/proc/{helper}/environ", "rb") as file:
                        environ = file.read().split(b"\0")
                    self.assertEqual([e for e in environ if e.startswith(b"JSC_useDFGJIT=")],
                                     [b"JSC_useDFGJIT=" + expected])
                nimbra.stop()

    def test_three_starts_at_once_leave_one_instance_with_one_window(self):
        self.service.reset()
        home = Path(tempfile.mkdtemp(prefix="nimbra-e2e-"))
        starts = [Nimbra(self.display, home=home) for _ in range(3)]
        for start in starts:
            self.addCleanup(start.stop, keep_home=True)
        self.addCleanup(shutil.rmtree, home, True)
        self.service.wait_for_event(kind="page-loaded", timeout=30)
        wait_for(lambda: sum(start.alive() for start in starts) == 1, timeout=15,
                 what="the later starts to hand over and end")
        ended = [start for start in starts if not start.alive()]
        self.assertEqual([start.process.returncode for start in ended], [0, 0])
        running = next(start for start in starts if start.alive())
        running.window("main")
        time.sleep(1)  # a second instance would have its window by now
        windows = [w for w in self.display.run("xdotool", "search", "--classname", "nimbra").split()
                   if 'WM_WINDOW_ROLE(STRING) = "main"' in self.display.run("xprop", "-id", w, "WM_WINDOW_ROLE")]
        self.assertEqual(len(windows), 1)

    def test_start_up_script_survives_a_nul_in_the_device_identifier(self):
        self.service.reset()
        home = Path(tempfile.mkdtemp(prefix="nimbra-e2e-"))
        stored = "ab\0" + "1cd"
        for folder in (home / "data" / "Nimbra", home / "data" / "net.brightmoor.task"):
            folder.mkdir(parents=True)
            (folder / "device-id").write_text(stored)
        nimbra = Nimbra(self.display, home=home)
        self.addCleanup(nimbra.stop)
        loaded = self.service.wait_for_event(kind="page-loaded", timeout=15)
        self.assertEqual(loaded["globals"]["__NIMBRA_VERSION__"], "1.0.1")
        self.assertEqual(loaded["device_id"], stored)

    def test_program_reads_no_arguments(self):
        nimbra = Nimbra(self.display, arguments=["--display=:999", "--sync", "https://elsewhere.example/"])
        self.addCleanup(nimbra.stop)
        nimbra.window("main")
        loaded = self.service.wait_for_event(kind="page-loaded", timeout=15)
        self.assertEqual(loaded["href"], self.service.http_origin + "/task")


class SilentCompositor:
    """A Wayland socket that takes connections and never answers: a client
    that tries it hangs in its first round trip. Counts who connected."""

    def __init__(self, folder, name="wayland-test"):
        self.name = name
        self.connections = []
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.bind(str(Path(folder) / name))
        self._socket.listen()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self._socket.accept()
            except OSError:
                return
            self.connections.append(connection)

    def close(self):
        self._socket.close()
        for connection in self.connections:
            connection.close()


class WaylandSession(unittest.TestCase):
    """Nimbra's windows are X windows: in a Wayland session it runs through
    XWayland, and without X it says so and ends."""

    def runtime_folder(self):
        folder = Path(tempfile.mkdtemp(prefix="nimbra-wayland-"))
        self.addCleanup(shutil.rmtree, folder, True)
        runtime = folder / "runtime"
        runtime.mkdir(mode=0o700)
        return folder, runtime

    def test_without_x_it_says_so_and_ends(self):
        home, runtime = self.runtime_folder()
        compositor = SilentCompositor(runtime)
        self.addCleanup(compositor.close)
        env = {"PATH": os.environ["PATH"], "HOME": str(home), "XDG_RUNTIME_DIR": str(runtime),
               "WAYLAND_DISPLAY": compositor.name}
        done = subprocess.run([str(BINARY)], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines(), [
            "nimbra: Nimbra needs an X display, and this Wayland session has none: turn on XWayland in "
            "the compositor (it sets DISPLAY), or start Nimbra in an X session"])
        self.assertEqual(compositor.connections, [])


class WaylandWithXWayland(DisplayCase):
    def start(self, extra_env=None):
        """Nimbra in a session whose Wayland compositor never answers."""
        home = Path(tempfile.mkdtemp(prefix="nimbra-e2e-"))
        (home / "runtime").mkdir(mode=0o700)
        compositor = SilentCompositor(home / "runtime")
        self.addCleanup(compositor.close)
        nimbra = Nimbra(self.display, home=home, extra_env={"WAYLAND_DISPLAY": compositor.name, **(extra_env or {})})
        self.addCleanup(nimbra.stop)
        return nimbra, compositor

    def test_runs_on_x_and_never_asks_the_compositor(self):
        since = self.service.last_seq()
        nimbra, compositor = self.start()
        main = nimbra.window("main", timeout=20)
        self.service.wait_for_event(kind="page-loaded", since=since, timeout=15)
        self.assertTrue(main.is_viewable())
        self.assertEqual(compositor.connections, [])

    def test_the_browser_is_left_to_choose_its_own_display(self):
        # GDK_BACKEND=x11 is Nimbra's own; a browser it starts may run on Wayland.
        # So is the JavaScript engine's setting.
        folder = Path(tempfile.mkdtemp(prefix="nimbra-e2e-browser-"))
        self.addCleanup(shutil.rmtree, folder, True)
        record = folder / "environment.json"
        browser = folder / "browser.py"
        browser.write_text("import json, os, sys\n"
                           f"open({str(record)!r} + '.part', 'w').write(json.dumps(dict(os.environ)))\n"
                           f"os.rename({str(record)!r} + '.part', {str(record)!r})\n")
        since = self.service.last_seq()
        nimbra, compositor = self.start({"BROWSER": f"{shlex.quote(sys.executable)} {shlex.quote(str(browser))} %s"})
        nimbra.window("main", timeout=20)
        self.service.wait_for_event(kind="page-loaded", since=since, timeout=15)
        self.service.queue_action("navigate", url="/__nb_open_external?url=" + quote("https://example.org/", safe=""))
        wait_for(record.exists, timeout=15, what="the browser to be started")
        environment = json.loads(record.read_text())
        self.assertEqual(environment.get("WAYLAND_DISPLAY"), compositor.name)
        self.assertNotIn("GDK_BACKEND", environment)
        self.assertNotIn("JSC_useDFGJIT", environment)

    def test_the_users_own_backend_choice_wins(self):
        nimbra, compositor = self.start({"GDK_BACKEND": "wayland"})
        wait_for(lambda: compositor.connections, timeout=20, what="Nimbra to try the compositor")
        self.assertEqual(nimbra.windows("main"), [])


if __name__ == "__main__":
    unittest.main()
