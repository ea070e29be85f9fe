"""Start-up as seen from outside the process."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import BINARY, Nimbra, VirtualDisplay, stand_in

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


class WithDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = VirtualDisplay()
        cls.service = stand_in()

    @classmethod
    def tearDownClass(cls):
        cls.service.stop()
        cls.display.close()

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

    def test_program_reads_no_arguments(self):
        nimbra = Nimbra(self.display, arguments=["--display=:999", "--sync", "https://elsewhere.example/"])
        self.addCleanup(nimbra.stop)
        nimbra.window("main")
        loaded = self.service.wait_for_event(kind="page-loaded", timeout=15)
        self.assertEqual(loaded["href"], self.service.http_origin + "/task")


if __name__ == "__main__":
    unittest.main()
