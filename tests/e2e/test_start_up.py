"""Start-up as seen from outside the process."""

import os
import subprocess
import tempfile
import unittest

from harness import BINARY, Nimbra, VirtualDisplay, stand_in

WEBVIEW_ARGUMENTS = ("--disable-background-timer-throttling --disable-renderer-backgrounding "
                     "--disable-backgrounding-occluded-windows")


class WithoutDisplay(unittest.TestCase):
    def test_no_display_stops_with_the_message(self):
        with tempfile.TemporaryDirectory() as home:
            env = {"PATH": os.environ["PATH"], "HOME": home}
            done = subprocess.run([str(BINARY)], env=env, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("error while running Nimbra: cannot open the display", done.stderr)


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
        nimbra = Nimbra(self.display, arguments=["--display=:999", "--help", "https://elsewhere.example/"])
        self.addCleanup(nimbra.stop)
        nimbra.window("main")
        loaded = self.service.wait_for_event(kind="page-loaded", timeout=15)
        self.assertEqual(loaded["href"], self.service.http_origin + "/task")


if __name__ == "__main__":
    unittest.main()
