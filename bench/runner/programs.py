"""The programs under comparison, each started the same way: a fresh home and
profile, a session of its own, the bench display and session bus, the exec
time taken on the wall clock the stand-in stamps its events with."""

from __future__ import annotations

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

from . import procs

CHROMIUM = Path("/usr/lib/chromium/chromium")
# Debian's /usr/bin/chromium is a shell script that sources /etc/chromium.d;
# the binary is started directly so that Chromium is not charged for it, with
# what a root user on an offline machine needs and nothing that changes how
# it renders the page beyond the missing GPU.
CHROMIUM_FLAGS = [
    "--no-sandbox", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--disable-quic", "--password-store=basic", "--window-size=1120,820",
]


@dataclass
class Desktop:
    """The display and session bus that every program runs in."""
    env: dict[str, str]
    work: Path


def session_bus(env: dict[str, str]) -> tuple[subprocess.Popen, str]:
    """A private D-Bus session bus: the programs find one as on a desktop."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    address = bus.stdout.readline().strip()
    if not address:
        bus.kill()
        raise RuntimeError("dbus-daemon gave no address")
    return bus, address


SYSTEM_PYTHON = "/usr/bin/python3"  # Debian's, with python3-gi


def tray_host(env: dict[str, str], address: str) -> subprocess.Popen:
    """A desktop panel's tray on the session bus (bench/tray_host.py): Nimbra then hides its
    main window into the tray on a close, as on a desktop with a tray, rather than minimising it."""
    script = Path(__file__).resolve().parents[1] / "tray_host.py"
    host = subprocess.Popen([SYSTEM_PYTHON, str(script)], env=dict(env, DBUS_SESSION_BUS_ADDRESS=address),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if host.stdout.readline().strip() != "ready":
        host.kill()
        raise RuntimeError("the bench's tray host did not start: " + host.stderr.read()[-2000:])
    return host


@contextlib.contextmanager
def desktop_with_tray(work: Path):
    """The desktop every program of a run shares: Xvfb with openbox, a private
    session bus and a tray host on it; each ended on the way out."""
    from harness import VirtualDisplay  # tests/e2e, on the path of every bench script

    display = VirtualDisplay()
    try:
        bus, address = session_bus(display.env)
        try:
            tray = tray_host(display.env, address)
            try:
                yield Desktop(dict(display.env, DBUS_SESSION_BUS_ADDRESS=address), work)
            finally:
                tray.terminate()
                tray.wait()
        finally:
            bus.terminate()
            bus.wait()
    finally:
        display.close()


class Program:
    """One run of one program: start, watch, stop."""

    def __init__(self, name: str, argv: list[str], desktop: Desktop):
        self.name = name
        self.argv = argv
        self.home = Path(tempfile.mkdtemp(prefix=f"{name}-", dir=desktop.work))
        runtime = self.home / "runtime"
        runtime.mkdir(mode=0o700, exist_ok=True)
        self.env = dict(desktop.env, HOME=str(self.home), XDG_DATA_HOME=str(self.home / "data"),
                        XDG_CACHE_HOME=str(self.home / "cache"), XDG_CONFIG_HOME=str(self.home / "config"),
                        XDG_RUNTIME_DIR=str(runtime), NO_AT_BRIDGE="1")
        self.log_path = self.home / "program.log"
        self.process: subprocess.Popen | None = None
        self.exec_time = 0.0

    def start(self) -> "Program":
        log = open(self.log_path, "ab")
        self.exec_time = time.time()
        self.process = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT, start_new_session=True)
        log.close()
        return self

    @property
    def pid(self) -> int:
        return self.process.pid

    def alive(self) -> bool:
        return self.process is not None and self.process.poll() is None

    def stop(self, timeout: float = 10.0) -> None:
        """Ends the program and every process of its tree; waits until they are gone."""
        if self.process is None:
            return
        members = procs.process_tree(self.pid) if self.alive() else []
        if self.alive():
            os.killpg(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + timeout
        while procs.running(members) and time.monotonic() < deadline:
            self.process.poll()
            time.sleep(0.05)
        for pid in procs.running(members):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        while procs.running(members) and time.monotonic() < deadline + 5:
            time.sleep(0.05)

    def discard(self) -> None:
        shutil.rmtree(self.home, ignore_errors=True)

    def log_tail(self, lines: int = 15) -> str:
        try:
            return "\n".join(self.log_path.read_text(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""


def nimbra(binary: Path, desktop: Desktop) -> Program:
    return Program("nimbra", [str(binary)], desktop)


def bare_window(binary: Path, url: str, desktop: Desktop) -> Program:
    return Program("bare", [str(binary), url], desktop)


def chromium(url: str, desktop: Desktop) -> Program:
    program = Program("chromium", [], desktop)
    program.argv = [str(CHROMIUM), f"--app={url}", f"--user-data-dir={program.home / 'profile'}",
                    *CHROMIUM_FLAGS]
    return program


# What the program sets for WebView2 on Windows (its three background
# switches, app/program.hpp), so that a hidden Chromium keeps the page's timers at
# full rate as a hidden Nimbra does.
CHROMIUM_BACKGROUND_FLAGS = ["--disable-background-timer-throttling", "--disable-renderer-backgrounding",
                             "--disable-backgrounding-occluded-windows"]


def chromium_in_background(url: str, desktop: Desktop) -> Program:
    program = chromium(url, desktop)
    program.argv += CHROMIUM_BACKGROUND_FLAGS
    return program


def minimise_windows(program: Program) -> None:
    """Minimises the program's windows (Chromium has no tray: hidden is minimised)."""
    found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(program.pid)],
                           env=program.env, capture_output=True, text=True, timeout=30).stdout.split()
    for window in found:
        subprocess.run(["xdotool", "windowminimize", window], env=program.env, capture_output=True, timeout=10)


def chromium_available() -> bool:
    return CHROMIUM.is_file() and os.access(CHROMIUM, os.X_OK)
