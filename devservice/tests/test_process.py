"""The server process: its ready line, fixed or free ports, clean stop on SIGTERM."""

from __future__ import annotations

import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import support
from client import DevService, DevServiceError

SERVE = support.DEVSERVICE / "serve.py"


def free_port() -> int:
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start(*args: str) -> subprocess.Popen:
    return subprocess.Popen([sys.executable, str(SERVE), *args], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)


class Process(unittest.TestCase):
    def test_ready_line_and_clean_stop(self) -> None:
        for stop_signal in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=stop_signal.name):
                process = start("--http-port", "0", "--https-port", "0", "--state-dir", str(support.state_dir()))
                line = process.stdout.readline()
                self.assertRegex(line, r"^READY http://127\.0\.0\.1:\d+ https://127\.0\.0\.1:\d+\n$")
                process.send_signal(stop_signal)
                _, err = process.communicate(timeout=10)
                self.assertEqual(0, process.returncode, err)
                self.assertIn(f"{stop_signal.name} received", err)

    def test_fixed_ports_are_used(self) -> None:
        http_port, https_port = free_port(), free_port()
        service = DevService(http_port=http_port, https_port=https_port, state_dir=support.state_dir()).start()
        try:
            self.assertEqual(f"http://127.0.0.1:{http_port}", service.http_origin)
            self.assertEqual(f"https://127.0.0.1:{https_port}", service.https_origin)
            self.assertEqual(200, service.request("GET", "/task")[0])
        finally:
            self.assertEqual(0, service.stop())

    def test_one_log_line_per_request(self) -> None:
        service = DevService(state_dir=support.state_dir()).start()
        try:
            for path in ("/task", "/nowhere", "/updater/latest.json"):
                service.request("GET", path)
        finally:
            service.stop()
        lines = Path(service.log_path).read_text().splitlines()
        requests = [line for line in lines if re.match(r'^http 127\.0\.0\.1 "GET ', line)]
        self.assertEqual(3, len(requests), lines)
        self.assertIn('"GET /nowhere HTTP/1.1" 404', requests[1])

    def test_a_busy_port_fails_without_a_ready_line(self) -> None:
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            process = start("--http-port", str(taken.getsockname()[1]), "--https-port", "0",
                            "--state-dir", str(support.state_dir()))
            out, err = process.communicate(timeout=10)
        self.assertNotEqual(0, process.returncode)
        self.assertEqual("", out)
        self.assertIn("cannot listen", err)

    def test_a_state_folder_without_set_up_is_refused(self) -> None:
        empty = Path(tempfile.mkdtemp(prefix="nimbra-empty-state-"))
        self.addCleanup(shutil.rmtree, empty, True)
        process = start("--http-port", "0", "--https-port", "0", "--state-dir", str(empty))
        out, err = process.communicate(timeout=10)
        self.assertEqual(2, process.returncode)
        self.assertEqual("", out)
        self.assertIn("setup.py", err)
        with self.assertRaises(DevServiceError):
            DevService(state_dir=empty, run_setup=False).start()

    def test_the_start_scenario_can_be_chosen(self) -> None:
        with DevService(state_dir=support.state_dir(), update_scenario="status-204") as service:
            self.assertEqual(204, service.request("GET", "/updater/latest.json")[0])
            service.reset()
            self.assertEqual(204, service.request("GET", "/updater/latest.json")[0])


if __name__ == "__main__":
    unittest.main()
