"""The end-to-end tests' one harness. It runs real Nimbra processes (and the
tray's probe program) under a virtual display and observes them from
outside: X window properties (xprop, xwininfo, xdotool), screenshots, and
the events the stand-in pages report.

This module needs only the standard library, so the benchmarks use it too;
harness.tray (the tray protocols over D-Bus) needs Debian's python3-gi,
harness.x11 libX11, and harness.recording_browser is the desktop's web
browser while a test runs.
"""

import json
import os
import re
import shutil
import sys
import signal
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[3]
BINARY = Path(os.environ.get("NIMBRA_E2E_BINARY", ROOT / "build" / "e2e" / "nimbra"))
# The e2e build as its Debian package has it (the e2e-deb preset): installer
# kind deb, restarting into /usr/bin/nimbra, elevating through the tests'
# stand-in for pkexec at DEB_ELEVATOR. It is the version updates start from.
DEB_BINARY = Path(os.environ.get("NIMBRA_E2E_DEB_BINARY", ROOT / "build" / "e2e-deb" / "nimbra"))
DEB_ELEVATOR = Path("/tmp/nimbra-e2e-elevator/pkexec")
# The next version's Debian package (the deb-e2e-next preset, which
# tests/e2e/run makes): the stand-in's deb scenarios serve it.
NEXT_DEB = os.environ.get("NIMBRA_E2E_NEXT_DEB")
# The e2e-deb build's own Debian package (1.0.1, which tests/e2e/run makes
# with script/package): installed, it is the copy that updates itself.
DEB_PACKAGE = os.environ.get("NIMBRA_E2E_DEB_PACKAGE")
# The program's set-up with the real tray and a recording window shell; the
# debug build has it (tests/platform/linux).
TRAY_PROBE = Path(os.environ.get("NIMBRA_E2E_TRAY_PROBE",
                                 ROOT / "build" / "debug" / "tests" / "platform" / "linux" / "tray_probe"))
ARTIFACTS = Path(os.environ.get("NIMBRA_E2E_ARTIFACTS", ROOT / "build" / "e2e-artifacts"))
RECORDING_BROWSER = Path(__file__).resolve().parent / "recording_browser.py"
SCREEN = (1920, 1080)
# The e2e build's service origin.
SERVICE_HTTP_PORT = 47821
SERVICE_HTTPS_PORT = 47822
# How long Nimbra waits for a page to say whether it may be left
# (page_answer_wait in src/platform/shell.hpp).
PAGE_ANSWER_WAIT = 5
# GLib's own form of a warning or critical on standard error.
GLIB_WARNING = re.compile(r"(WARNING|CRITICAL) \*\*")
# The test sessions run no accessibility bus (a desktop session does): this
# keeps GTK and the web engine from warning that they cannot reach it.
WITHOUT_ACCESSIBILITY_BUS = {"NO_AT_BRIDGE": "1"}

sys.path.insert(0, str(ROOT / "devservice"))
from client import DevService  # noqa: E402

from . import recording_browser  # noqa: E402


def stand_in(patience=600.0):
    """The stand-in service on the e2e build's ports, started. The ports are
    fixed (they are built into Nimbra), so it waits while another run holds them."""
    deadline = time.monotonic() + patience
    while True:
        service = DevService(http_port=SERVICE_HTTP_PORT, https_port=SERVICE_HTTPS_PORT, nimbra_deb=NEXT_DEB)
        try:
            return service.start()
        except Exception as error:  # the client's error names the busy port
            service.stop()
            if "in use" not in str(error) or time.monotonic() > deadline:
                raise
            time.sleep(2)


def wait_for(condition, timeout=10.0, interval=0.05, what="condition"):
    """Polls `condition` until it gives a true value, which it returns."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def start_session_bus(run_as=()):
    """A private session bus: (the dbus-daemon process, its address).
    run_as: the command that starts it as another user (setpriv ...)."""
    daemon = subprocess.Popen([*run_as, "dbus-daemon", "--session", "--nofork", "--print-address=1"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return daemon, daemon.stdout.readline().strip()


class VirtualDisplay:
    """Xvfb on a free display number. As a desktop session has, it comes
    with a session bus of its own and openbox as the window manager; with
    desktop=False it is the bare X server, for tests that bring their own."""

    def __init__(self, screen=SCREEN, desktop=True):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            self.name = ":" + pipe.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self._processes = [self._xvfb]
        if not desktop:
            return
        # The helpers that programs start on the bus (the accessibility bus)
        # end with it.
        self._bus, self.env["DBUS_SESSION_BUS_ADDRESS"] = start_session_bus()
        self._processes = [self._bus, self._xvfb]
        self._start_window_manager()

    def _start_window_manager(self, attempts=3):
        """Starts openbox and waits until it manages the display. A loaded
        machine can take well over 10 s to start it; one that ends before it
        manages anything is started again, and its last words are kept."""
        for attempt in range(1, attempts + 1):
            log = tempfile.TemporaryFile()
            self._wm = subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL, stderr=log)
            self._processes.insert(0, self._wm)
            managed = wait_for(lambda: self._wm.poll() is not None or
                               "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root"),
                               timeout=60, what="openbox to manage the display")
            if managed and self._wm.poll() is None:
                return
            log.seek(0)
            said = log.read().decode("utf-8", "replace").strip()
            print(f"openbox ended with status {self._wm.returncode} before managing {self.name} "
                  f"(attempt {attempt}): {said}", file=sys.stderr)
        raise AssertionError(f"openbox could not manage {self.name} in {attempts} attempts")

    def run(self, *command, check=False):
        done = subprocess.run(command, env=self.env, capture_output=True, text=True, check=check)
        return done.stdout

    def root_cardinals(self, name):
        """A CARDINAL property of the root window, as a list of numbers."""
        values = self.run("xprop", "-root", name).partition("=")[2]
        return [int(value) for value in values.split(",") if value.strip()]

    def set_work_area(self, x, y, width, height):
        """Tells the desktop's windows what its panels leave free, as a window
        manager does (_NET_WORKAREA): the same rectangle for each workspace."""
        desktops = self.root_cardinals("_NET_NUMBER_OF_DESKTOPS")[0]
        value = ",".join(str(n) for n in (x, y, width, height) * desktops)
        self.run("xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", value, check=True)

    def pixel(self, x, y):
        """The colour on the screen at (x, y), as (red, green, blue)."""
        text = self.run("import", "-window", "root", "-crop", f"1x1+{x}+{y}", "-depth", "8", "txt:-", check=True)
        colour = text.splitlines()[-1].split("(")[1].split(")")[0]
        return tuple(int(float(channel)) for channel in colour.split(",")[:3])

    def close(self):
        for process in self._processes:
            if process.stdout:
                process.stdout.close()
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()


class Window:
    """One top-level X window, found by its role, seen through the X tools."""

    def __init__(self, display, window_id):
        self.display = display
        self.id = window_id

    def prop(self, name):
        return self.display.run("xprop", "-id", self.id, name)

    def net_wm_state(self):
        return self.prop("_NET_WM_STATE")

    def geometry(self):
        """(x, y, width, height, map state) from xwininfo."""
        info = {}
        for line in self.display.run("xwininfo", "-id", self.id).splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                info[key.strip()] = value.strip()
        return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]),
                int(info["Width"]), int(info["Height"]), info["Map State"])

    def exists(self):
        done = subprocess.run(["xwininfo", "-id", self.id], env=self.display.env, capture_output=True)
        return done.returncode == 0

    def is_viewable(self):
        return self.geometry()[4] == "IsViewable"

    def is_shaped(self):
        """Whether it has a bounding shape of its own (xwininfo -shape reports
        its extents, else "No window shape defined")."""
        return "Window shape extents:" in self.display.run("xwininfo", "-shape", "-id", self.id)

    def screenshot(self, name):
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        path = ARTIFACTS / name
        self.display.run("import", "-window", "root", str(path), check=True)
        return path


def _group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def home_env(display, home, extra_env=None):
    """The environment of a Nimbra process living in `home`: the display's,
    with the home's own data, cache, config and runtime folders."""
    # A runtime folder per home: each home is a user session of its own,
    # so its single-instance lock and socket meet no other test's.
    runtime = home / "runtime"
    runtime.mkdir(mode=0o700, exist_ok=True)
    env = dict(display.env, HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CACHE_HOME=str(home / "cache"), XDG_CONFIG_HOME=str(home / "config"),
               XDG_RUNTIME_DIR=str(runtime))
    env.pop("XDG_DATA_DIRS", None)
    # Nimbra tries $BROWSER before the desktop's default: the tests' own
    # environment must not pick a browser for it.
    env.pop("BROWSER", None)
    env.update(extra_env or {})
    return env


def without_browser_handlers(env, home):
    """Makes `env` a desktop where no application opens web addresses: the
    system's data folders without their applications, and no system-wide
    default applications."""
    system_data = home / "system-data"
    system_data.mkdir(exist_ok=True)
    for shared in ("glib-2.0", "icons", "mime", "themes"):
        if (Path("/usr/share") / shared).exists():
            (system_data / shared).symlink_to(Path("/usr/share") / shared)
    system_config = home / "system-config"
    system_config.mkdir(exist_ok=True)
    env.update(XDG_DATA_DIRS=str(system_data), XDG_CONFIG_DIRS=str(system_config))


class Nimbra:
    """One Nimbra process with a fresh home, data, cache and config folder."""

    def __init__(self, display, extra_env=None, home=None, arguments=(), follow_sign_in=True,
                 default_browser=True, binary=None, user=None):
        """default_browser=False: the desktop has no application for web
        addresses at all, not even the recording one. binary: another build's
        nimbra. user: (uid, gid) to run as (the caller is root); the home
        becomes theirs, and the program keeps its process id (setpriv execs
        it)."""
        self.display = display
        self.home = home or Path(tempfile.mkdtemp(prefix="nimbra-e2e-"))
        self.opened_file = self.home / recording_browser.OPENED_FILE
        self.callbacks_file = self.home / recording_browser.CALLBACKS_FILE
        env = home_env(display, self.home, extra_env)
        if default_browser:
            self._install_recording_browser(env, follow_sign_in)
        else:
            without_browser_handlers(env, self.home)
        self.log_path = self.home / "nimbra.log"
        self._log = open(self.log_path, "w")
        command = [str(binary or BINARY), *arguments]
        if user:
            uid, gid = user
            for folder, _, files in os.walk(self.home):
                for path in [folder, *(os.path.join(folder, name) for name in files)]:
                    os.chown(path, uid, gid, follow_symlinks=False)
            command = ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", "--", *command]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, env=env, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True)

    def _install_recording_browser(self, env, follow_sign_in):
        """Makes a recording stand-in the desktop's default web browser; it
        can follow the connect page back to Nimbra (recording_browser.py)."""
        recorder = self.home / "record-url"
        follow = " --follow-sign-in" if follow_sign_in else ""
        recorder.write_text(f'#!/bin/sh\nexec "{sys.executable}" "{RECORDING_BROWSER}" '
                            f'"{self.home}"{follow} "$1"\n')
        recorder.chmod(0o755)
        applications = Path(env["XDG_DATA_HOME"]) / "applications"
        applications.mkdir(parents=True, exist_ok=True)
        (applications / "nimbra-test-browser.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=Recording browser\n"
            f"Exec={recorder} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        config = Path(env["XDG_CONFIG_HOME"])
        config.mkdir(parents=True, exist_ok=True)
        (config / "mimeapps.list").write_text(
            "[Default Applications]\nx-scheme-handler/http=nimbra-test-browser.desktop\n"
            "x-scheme-handler/https=nimbra-test-browser.desktop\n")

    def opened_urls(self):
        if not self.opened_file.exists():
            return []
        return self.opened_file.read_text().splitlines()

    def sign_in_callbacks(self):
        """What the browser saw when it followed connect pages, in order."""
        if not self.callbacks_file.exists():
            return []
        complete = self.callbacks_file.read_text().split("\n")[:-1]  # a line being written waits
        return [json.loads(line) for line in complete]

    def windows(self, role):
        """Ids of this process's windows with the role (mapped or not)."""
        found = []
        pid = str(self.process.pid)
        for window_id in self.display.run("xdotool", "search", "--classname", "nimbra").split():
            properties = self.display.run("xprop", "-id", window_id, "WM_WINDOW_ROLE", "_NET_WM_PID")
            if f'WM_WINDOW_ROLE(STRING) = "{role}"' in properties and pid in properties:
                found.append(Window(self.display, window_id))
        return found

    def window(self, role, timeout=10.0):
        return wait_for(lambda: (self.windows(role) or [None])[0], timeout, what=f"a window with role {role}")

    def alive(self):
        return self.process.poll() is None

    def engine_processes(self, program):
        """Process ids of this Nimbra's own web-engine helpers that run
        `program` ("WebKitWebProcess", "WebKitNetworkProcess"): its children,
        found by the process tree, never by name across the machine; the
        newest last. Stopped ones count; ended ones (zombies) do not."""
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                stat = (entry / "stat").read_text()
                argv0 = (entry / "cmdline").read_bytes().split(b"\0")[0].decode(errors="replace")
            except OSError:
                continue
            state, parent = stat[stat.rindex(")") + 2:].split()[:2]
            if int(parent) == self.process.pid and state != "Z" and Path(argv0).name == program:
                found.append(int(entry.name))
        return sorted(found, key=lambda pid: int((Path("/proc") / str(pid) / "stat").read_text()
                                                 .rsplit(")", 1)[1].split()[19]))

    def engine_process(self, program, timeout=10.0):
        """The one helper running `program`, once there is exactly one."""
        return wait_for(lambda: (lambda found: found[0] if len(found) == 1 else None)(
            self.engine_processes(program)), timeout, what=f"one {program} of Nimbra's")

    def lines(self, prefix="nimbra: "):
        """The lines of its standard error and output that start with `prefix`."""
        return [line for line in self.log_path.read_text(errors="replace").splitlines()
                if line.startswith(prefix)]

    def glib_warnings(self):
        """The warnings and criticals that GLib, GTK, GDK and the web engine
        wrote to standard error so far ("(nimbra:12): Gtk-CRITICAL **: ...")."""
        return [line for line in self.log_path.read_text(errors="replace").splitlines()
                if GLIB_WARNING.search(line)]

    def stop(self, keep_home=False):
        """Ends the process as a session's end would, then whatever it left."""
        if self.alive():
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        # The web engine's helpers end on their own once the program is gone.
        try:
            wait_for(lambda: not _group_alive(self.process.pid), timeout=3, what="the helpers to end")
        except AssertionError:
            os.killpg(self.process.pid, signal.SIGKILL)
        self._log.close()
        if not keep_home:
            shutil.rmtree(self.home, ignore_errors=True)


def display_and_service():
    """A virtual display and a stand-in service shared by a whole test
    module; both go when the module's tests are done (the service first)."""
    display = VirtualDisplay()
    unittest.addModuleCleanup(display.close)
    service = stand_in()
    unittest.addModuleCleanup(service.stop)
    return display, service
