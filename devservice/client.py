"""Drive the local stand-in service from Python tests.

    import sys; sys.path.insert(0, "devservice")   # or: from devservice import client
    from client import DevService

    with DevService(http_port=47821, https_port=47822) as service:
        service.set_update_scenario("newer")
        service.queue_action("click", selector="#check-update")
        event = service.wait_for_event(lambda e: e["kind"] == "update-callback", timeout=20)

Only the standard library is used. The server runs as a child process; its
per-request log goes to a file (log_path), never to a pipe that could fill up.
"""

from __future__ import annotations

import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path
from typing import Callable

HERE = Path(__file__).resolve().parent
DEFAULT_STATE_DIR = HERE / "state"
SERVE = HERE / "serve.py"
SETUP = HERE / "setup.py"


class DevServiceError(Exception):
    """The stand-in could not be started, or a control request was refused."""


def set_up(state_dir: Path | str = DEFAULT_STATE_DIR, big_mib: int = 0,
           nimbra_deb: Path | str | None = None,
           windows_installer: Path | str | None = None) -> Path:
    """Runs set-up (idempotent; fast when done already) and returns the state folder.

    nimbra_deb: a Debian package of Nimbra 1.1.0 for the deb scenarios to serve.
    windows_installer: Nimbra's installer from a Windows build, for the
    windows-x86_64-nsis entry (otherwise $NIMBRA_WINDOWS_INSTALLER, if set)."""
    args = [sys.executable, str(SETUP), "--state-dir", str(state_dir)]
    if big_mib:
        args += ["--big-mib", str(big_mib)]
    if nimbra_deb:
        args += ["--nimbra-deb", str(nimbra_deb)]
    if windows_installer is not None:
        args += ["--windows-installer", str(windows_installer)]
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        raise DevServiceError(f"set-up failed: {done.stderr.strip() or done.stdout.strip()}")
    return Path(state_dir)


class DevService:
    """One stand-in server process on loopback. Ports 0 pick free ones."""

    def __init__(self, http_port: int = 0, https_port: int = 0, host: str = "127.0.0.1",
                 state_dir: Path | str = DEFAULT_STATE_DIR, log_path: Path | str | None = None,
                 run_setup: bool = True, update_scenario: str | None = None,
                 nimbra_deb: Path | str | None = None) -> None:
        self.host = host
        self.http_port = http_port
        self.https_port = https_port
        self.state_dir = Path(state_dir).resolve()
        self.log_path = Path(log_path) if log_path else None
        self.run_setup = run_setup
        self.nimbra_deb = nimbra_deb
        self.update_scenario = update_scenario
        self.http_origin = ""
        self.https_origin = ""
        self.process: subprocess.Popen | None = None

    # -- lifetime -----------------------------------------------------------

    def start(self, timeout: float = 10.0) -> "DevService":
        """Starts the server and waits for its READY line. Raises DevServiceError."""
        if self.run_setup:
            set_up(self.state_dir, nimbra_deb=self.nimbra_deb)
        if self.log_path is None:
            fd, name = tempfile.mkstemp(prefix="nimbra-devservice-", suffix=".log")
            os.close(fd)
            self.log_path = Path(name)
        args = [sys.executable, str(SERVE), "--host", self.host, "--http-port", str(self.http_port),
                "--https-port", str(self.https_port), "--state-dir", str(self.state_dir)]
        if self.update_scenario:
            args += ["--update-scenario", self.update_scenario]
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=log)
        line = self._read_ready_line(timeout)
        parts = line.split()
        if len(parts) != 3 or parts[0] != "READY":
            self.stop()
            raise DevServiceError(f"unexpected first line from the stand-in: {line!r}")
        self.http_origin, self.https_origin = parts[1], parts[2]
        self.http_port = int(self.http_origin.rsplit(":", 1)[1])
        self.https_port = int(self.https_origin.rsplit(":", 1)[1])
        return self

    def _read_ready_line(self, timeout: float) -> str:
        result: list[str] = []
        reader = threading.Thread(target=lambda: result.append(self.process.stdout.readline().decode()),
                                  daemon=True)
        reader.start()
        reader.join(timeout)
        if not result or not result[0]:
            self.stop()
            raise DevServiceError(f"the stand-in did not get ready within {timeout} s; log: "
                                  f"{self.log_tail()}")
        return result[0].strip()

    def stop(self, timeout: float = 5.0) -> int | None:
        """Sends SIGTERM and waits; kills it if it does not end in time. Returns the exit status."""
        if self.process is None:
            return None
        process, self.process = self.process, None
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process.stdout:
            process.stdout.close()
        return process.returncode

    def __enter__(self) -> "DevService":
        return self.start()

    def __exit__(self, *exc) -> None:
        self.stop()

    def log_tail(self, lines: int = 20) -> str:
        try:
            return "\n".join(Path(self.log_path).read_text(errors="replace").splitlines()[-lines:])
        except (OSError, TypeError):
            return ""

    # -- files made by set-up ---------------------------------------------------

    @property
    def ca_file(self) -> Path:
        """The local certificate authority that signed the HTTPS certificate."""
        return self.state_dir / "ca.pem"

    @property
    def updater_pubkey(self) -> str:
        """The development updater key, as Nimbra is configured with it."""
        return (self.state_dir / "updater.pub.b64").read_text().strip()

    def tls_context(self) -> ssl.SSLContext:
        return ssl.create_default_context(cafile=str(self.ca_file))

    # -- plain requests ------------------------------------------------------------

    def request(self, method: str, path: str, body: object = None, https: bool = False,
                timeout: float = 40.0, headers: dict | None = None) -> tuple[int, dict, bytes]:
        """Sends one request to the stand-in; returns (status, headers, body). Never raises on 4xx/5xx."""
        origin = self.https_origin if https else self.http_origin
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(origin + path, data=data, method=method, headers=dict(headers or {}))
        if data is not None:
            request.add_header("Content-Type", "application/json")
        handlers: list = [_NoRedirect()]
        if https:
            handlers.append(urllib.request.HTTPSHandler(context=self.tls_context()))
        try:
            with urllib.request.build_opener(*handlers).open(request, timeout=timeout) as answer:
                return answer.status, dict(answer.headers), answer.read()
        except urllib.error.HTTPError as error:
            with error:
                return error.code, dict(error.headers), error.read()

    def control(self, method: str, path: str, body: object = None, timeout: float = 40.0) -> dict:
        status, _, data = self.request(method, path, body, timeout=timeout)
        if status == 204:
            return {}
        value = json.loads(data) if data else {}
        if status != 200:
            raise DevServiceError(f"{method} {path}: {status} {value.get('error', value)}")
        return value

    # -- control ---------------------------------------------------------------------

    def state(self) -> dict:
        return self.control("GET", "/__dev/state")

    def set_update_scenario(self, scenario: str, delay_ms: int = 0, big_mib: int | None = None) -> dict:
        """Chooses what /updater/latest.json answers. The big scenarios make their package on first use."""
        body: dict = {"scenario": scenario, "delay_ms": delay_ms}
        if big_mib is not None:
            body["big_mib"] = big_mib
        return self.control("POST", "/__dev/update", body, timeout=600)["update"]

    def set_connect_scenario(self, scenario: str = "ok", token: str | None = None,
                             redirect: bool | None = None) -> dict:
        """Chooses what the connect page sends back: ok, wrong-state or no-token."""
        body: dict = {"scenario": scenario}
        if token is not None:
            body["token"] = token
        if redirect is not None:
            body["redirect"] = redirect
        return self.control("POST", "/__dev/connect", body)["connect"]

    def set_task_redirect(self, to: str | None) -> dict:
        """While `to` is set, the task page answers 302 to it; None serves it again."""
        return self.control("POST", "/__dev/task-redirect", {"to": to})

    def queue_action(self, op: str, page: str = "task", **params) -> int:
        """Queues a named operation for the task (or card) page; returns the action's id."""
        return self.control("POST", "/__dev/actions", dict(params, op=op, page=page))["id"]

    def run_action(self, op: str, page: str = "task", timeout: float = 10.0, **params) -> object:
        """Queues an action, waits for the page's result and returns its value. Raises on failure."""
        since = self.last_seq()
        action_id = self.queue_action(op, page, **params)
        result = self.wait_for_event(lambda e: e["kind"] == "action-result" and e.get("id") == action_id,
                                     timeout=timeout, since=since)
        if not result.get("ok"):
            raise DevServiceError(f"action {op} failed on the {page} page: {result.get('error')}")
        return result.get("value")

    def events(self, since: int = 0, kind: str | None = None, wait: float = 0.0) -> list[dict]:
        query = f"?since={since}&wait={wait}" + (f"&kind={urllib.request.quote(kind)}" if kind else "")
        return self.control("GET", "/__dev/events" + query, timeout=wait + 10)["events"]

    def last_seq(self) -> int:
        return self.state()["last_seq"]

    def post_event(self, event: dict) -> int:
        return self.control("POST", "/__dev/event", event)["seq"]

    def clear_events(self) -> int:
        return self.control("POST", "/__dev/events/clear", {})["last_seq"]

    def serve_apt_repository(self, root: str | None) -> dict:
        """Serves the apt repository folder root at /apt/ (None: no repository)."""
        return self.control("POST", "/__dev/apt", {"root": root})["apt"]

    def reset(self) -> int:
        """Back to the start-up scenarios, with empty action queues and no events."""
        return self.control("POST", "/__dev/reset", {})["last_seq"]

    def wait_for_event(self, predicate: Callable[[dict], bool] | None = None, timeout: float = 10.0,
                       since: int = 0, kind: str | None = None) -> dict:
        """The first event after since that has the kind (if given) and satisfies predicate.

        Raises TimeoutError listing the last events seen when none comes in time.
        """
        deadline = time.monotonic() + timeout
        seen: list[dict] = []
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                recent = "\n  ".join(json.dumps(e) for e in seen[-15:])
                raise TimeoutError(f"no matching event within {timeout} s; last events:\n  {recent}")
            batch = self.events(since, kind, wait=min(left, 5.0))
            for event in batch:
                seen.append(event)
                since = max(since, event["seq"])
                if predicate is None or predicate(event):
                    return event


class _NoRedirect(urllib.request.HTTPRedirectHandler):
    """Hands redirects back to the caller: tests look at where they point."""

    def redirect_request(self, *args, **kwargs):
        return None
