"""script/run, the demo on the local stand-in, as a developer runs it: with
folders of its own under build/demo-run/, and a clear stop when the
stand-in's ports are taken. It builds the demo preset."""

import os
import shlex
import shutil
import socket
import stat
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ROOT

RUN = ROOT / "script" / "run"
DEMO_RUN = ROOT / "build" / "demo-run"
DEMO_HTTP_PORT = 8765


def developer_env(home):
    """A developer's session without a display, with its own config folder
    that the demo must leave alone."""
    env = {key: value for key, value in os.environ.items()
           if not key.startswith("XDG_") and key not in ("DISPLAY", "WAYLAND_DISPLAY", "NIMBRA_RUN_KEEP")}
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / "config"), XDG_DATA_HOME=str(home / "data"))
    return env


class Demo(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory(prefix="nimbra-developer-")
        self.addCleanup(folder.cleanup)
        self.home = Path(folder.name)

    def test_a_taken_port_stops_the_run_with_a_clear_error(self):
        holder = socket.socket()
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", DEMO_HTTP_PORT))
        holder.listen()
        done = subprocess.run([str(RUN)], env=developer_env(self.home), capture_output=True, text=True,
                              timeout=600)
        self.assertEqual(done.returncode, 1)
        self.assertIn("run: the stand-in service could not start on 127.0.0.1:8765 and 8766", done.stderr)
        self.assertIn("Address already in use", done.stderr)
        self.assertIn("is another script/run or stand-in running?", done.stderr)

    def test_the_demo_keeps_to_its_own_folders(self):
        shutil.rmtree(DEMO_RUN, ignore_errors=True)  # what an earlier run left proves nothing
        done = subprocess.run([str(RUN)], env=developer_env(self.home), capture_output=True, text=True,
                              timeout=3600)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        screenshot = Path(done.stdout.strip().splitlines()[-1])
        self.assertTrue(screenshot.is_file())
        # Launch at log-on is on by default: the entry lands in the demo's
        # config, none in the developer's.
        entry = DEMO_RUN / "config" / "autostart" / "Nimbra.desktop"
        exec_line = next(line for line in entry.read_text().splitlines() if line.startswith("Exec="))
        self.assertEqual(shlex.split(exec_line[5:].replace("%%", "%")), [str(ROOT / "build" / "demo" / "nimbra")])
        self.assertFalse((self.home / "config" / "autostart").exists())
        self.assertTrue((DEMO_RUN / "data" / "net.brightmoor.task" / "device-id").is_file())
        self.assertTrue((DEMO_RUN / "data" / "net.brightmoor.task" / "webkit").is_dir())
        self.assertFalse((self.home / "data").exists())
        runtime = DEMO_RUN / "runtime"
        self.assertEqual(stat.S_IMODE(runtime.stat().st_mode), 0o700)


if __name__ == "__main__":
    unittest.main()
