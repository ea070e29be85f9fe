"""HTTP request handling: the service's addresses and the control interface under /__dev/."""

from __future__ import annotations

import json
import os
import re
import socket
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import urlsplit

from . import packages, pages, updates
from .control import CONNECT_SCENARIOS, BadRequest, DevState
from .layout import Layout

MAX_BODY = 1024 * 1024
CHUNK = 1024 * 1024
_HOST = re.compile(r"^[A-Za-z0-9.\-]+(:[0-9]{1,5})?$|^\[[0-9A-Fa-f:.]+\](:[0-9]{1,5})?$")
_PACKAGE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")


class Handler(BaseHTTPRequestHandler):
    """One instance per request; the server object carries the shared state."""

    protocol_version = "HTTP/1.1"
    server_version = "BrightmoorStandIn/1.0"
    timeout = 120  # idle keep-alive connections are dropped after this long

    # -- plumbing -----------------------------------------------------------

    @property
    def state(self) -> DevState:
        return self.server.dev_state

    @property
    def layout(self) -> Layout:
        return self.server.layout

    @property
    def scheme(self) -> str:
        return self.server.scheme

    def origin(self) -> str:
        """The origin this request was sent to, so links stay on it whatever the port."""
        host = self.headers.get("Host", "")
        if not _HOST.match(host):
            address, port = self.server.server_address[:2]
            host = f"{address}:{port}"
        return f"{self.scheme}://{host}"

    def log_message(self, format: str, *args) -> None:  # noqa: A002 - the base class's name
        self.server.log_line(f"{self.scheme} {self.client_address[0]} {format % args}")

    def log_request(self, code="-", size="-") -> None:
        if self.server.quiet_polls and self.path.startswith("/__dev/next-action") and code == 204:
            return
        super().log_request(code, size)

    def send(self, status: int, body: bytes = b"", content_type: str = "",
             headers: dict[str, str] | None = None) -> None:
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def send_json(self, status: int, value: object) -> None:
        self.send(status, (json.dumps(value) + "\n").encode("utf-8"), "application/json")

    def read_json(self) -> dict:
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > MAX_BODY:
            raise BadRequest("a JSON body with a Content-Length of at most 1 MiB is required")
        try:
            value = json.loads(self.rfile.read(int(length)) or b"{}")
        except ValueError as error:
            raise BadRequest(f"body is not JSON: {error}") from None
        if not isinstance(value, dict):
            raise BadRequest("body must be a JSON object")
        return value

    def record(self, kind: str, **fields) -> None:
        self.state.add_event({"kind": kind, "source": "server", "scheme": self.scheme, **fields})

    # -- dispatch -------------------------------------------------------------

    def do_GET(self) -> None:
        self.dispatch(self.GET_ROUTES)

    def do_HEAD(self) -> None:
        self.dispatch(self.GET_ROUTES)

    def do_POST(self) -> None:
        self.dispatch(self.POST_ROUTES)

    def dispatch(self, routes: dict) -> None:
        target = urlsplit(self.path)
        self.query = target.query
        route = routes.get(target.path)
        try:
            if route is not None:
                route(self)
            elif self.command != "POST" and target.path.startswith("/updater/packages/"):
                self.serve_package(target.path[len("/updater/packages/"):])
            elif self.command != "POST" and target.path.startswith("/apt/"):
                self.serve_apt(target.path[len("/apt/"):])
            elif self.command != "POST" and target.path.startswith("/__nb_"):
                self.marker_reached(target.path)
            elif self.command != "POST" and (found := pages.static_file(target.path)):
                self.send(200, *found)
            else:
                self.close_connection = self.command == "POST"  # its body was not read
                self.send(404, b"not found\n", "text/plain; charset=utf-8")
        except BadRequest as error:
            self.close_connection = True
            self.send_json(400, {"error": str(error)})
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True
        except Exception as error:  # noqa: BLE001 - one failing request must not end the server
            self.close_connection = True
            self.log_message("error in %s: %r", target.path, error)
            self.send_json(500, {"error": f"{type(error).__name__}: {error}"})

    # -- the service's addresses ----------------------------------------------

    def serve_index(self) -> None:
        update, connect = self.state.choices()
        self.send(200, pages.index_page(update, connect, list(updates.SCENARIOS)), "text/html; charset=utf-8")

    def serve_task(self) -> None:
        # Counted at the server: a page whose process dies before its own
        # report still shows here.
        self.record("task-request", query=self.query)
        target = self.state.task_redirect
        if target is not None:
            self.send(302, headers={"Location": target})
            return
        self.send(200, *pages.static_file("/task"))

    def serve_card(self) -> None:
        params = pages.first_values(self.query)
        self.record("card-request", query=self.query, title=params.get("title"), sub=params.get("sub"))
        self.send(200, *pages.static_file("/notify"))

    def serve_about(self) -> None:
        self.record("about-request", query=self.query)
        self.send(200, *pages.static_file("/about"))

    def serve_connect(self) -> None:
        _, choice = self.state.choices()
        params = pages.first_values(self.query)
        port = params.get("desktop_auth", "")
        url = pages.continue_url(port, params.get("state", ""), choice) if pages.valid_port(port) else None
        self.record("connect-request", query=self.query, desktop_auth=params.get("desktop_auth"),
                    state=params.get("state"), did=params.get("did"), scenario=choice["scenario"],
                    redirect=choice["redirect"], continue_url=url)
        if url is None:
            self.send(400, pages.connect_page(params, None), "text/html; charset=utf-8")
        elif choice["redirect"]:
            self.send(302, b"", headers={"Location": url})
        else:
            self.send(200, pages.connect_page(params, url), "text/html; charset=utf-8")

    def serve_manifest(self) -> None:
        choice, _ = self.state.choices()
        scenario = updates.SCENARIOS[choice["scenario"]]
        if choice["delay_ms"]:
            time.sleep(choice["delay_ms"] / 1000)
        big = None
        if updates.needs_big_package(scenario.name):
            big = packages.ensure_big_package(self.layout, choice["big_mib"])
        status, content_type, body = updates.response(scenario, self.layout, self.origin(), big)
        self.record("manifest-request", update_scenario=scenario.name, status=status, query=self.query,
                    accept=self.headers.get("Accept"), user_agent=self.headers.get("User-Agent"))
        self.send(status, body, content_type)

    def serve_package(self, name: str) -> None:
        path = self.layout.packages / name
        found = _PACKAGE_NAME.match(name) and path.is_file()
        size = path.stat().st_size if found else 0
        self.record("package-request", name=name, status=200 if found else 404, size=size,
                    accept=self.headers.get("Accept"), user_agent=self.headers.get("User-Agent"))
        if not found:
            self.send(404, b"no such package\n", "text/plain; charset=utf-8")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if self.command == "HEAD":
            return
        with open(path, "rb") as package:
            while chunk := package.read(CHUNK):
                self.wfile.write(chunk)

    def serve_apt(self, name: str) -> None:
        """A file of the apt repository chosen with /__dev/apt; nothing outside it."""
        root = self.state.apt_root
        path = None
        if root is not None and name and ".." not in name.split("/"):
            candidate = os.path.realpath(os.path.join(root, name))
            if candidate.startswith(os.path.realpath(root) + os.sep) and os.path.isfile(candidate):
                path = candidate
        self.record("apt-request", path=name, status=200 if path else 404)
        if path is None:
            self.send(404, b"not in the repository\n", "text/plain; charset=utf-8")
            return
        with open(path, "rb") as file:
            self.send(200, file.read(), "application/octet-stream")

    def marker_reached(self, path: str) -> None:
        # The shell cancels marked navigations, so one arriving here means the
        # page ran outside Nimbra (or the shell let it through). 204 keeps a
        # browser on the page it came from.
        self.record("marker-request", path=path, query=self.query)
        self.send(204)

    def serve_favicon(self) -> None:
        self.send(204)

    # -- control interface ----------------------------------------------------

    def control_state(self) -> None:
        update, connect = self.state.choices()
        self.send_json(200, {
            "update": update, "connect": connect,
            "update_scenarios": {n: s.summary for n, s in updates.SCENARIOS.items()},
            "connect_scenarios": list(CONNECT_SCENARIOS),
            "pending_actions": self.state.pending_actions(), "last_seq": self.state.last_seq(),
            "http_origin": self.server.origins.get("http"), "https_origin": self.server.origins.get("https"),
        })

    def control_update(self) -> None:
        choice = self.state.set_update(self.read_json())
        if updates.needs_big_package(choice["scenario"]):
            packages.ensure_big_package(self.layout, choice["big_mib"])
        self.send_json(200, {"update": choice})

    def control_connect(self) -> None:
        self.send_json(200, {"connect": self.state.set_connect(self.read_json())})

    def control_queue_action(self) -> None:
        self.send_json(200, self.state.queue_action(self.read_json()))

    def control_next_action(self) -> None:
        page = pages.first_values(self.query).get("page", "task")
        action = self.state.next_action(page)
        if action is None:
            self.send(204)
        else:
            self.send_json(200, action)

    def control_add_event(self) -> None:
        self.send_json(200, {"seq": self.state.add_event(self.read_json())})

    def control_events(self) -> None:
        params = pages.first_values(self.query)
        try:
            since = int(params.get("since", "0"))
            wait = float(params.get("wait", "0"))
        except ValueError:
            raise BadRequest("since must be an integer and wait a number of seconds") from None
        events, last = self.state.events_since(since, wait, params.get("kind"))
        self.send_json(200, {"events": events, "last_seq": last})

    def control_clear_events(self) -> None:
        self.send_json(200, {"last_seq": self.state.clear_events()})

    def control_apt(self) -> None:
        self.send_json(200, {"apt": self.state.set_apt_root(self.read_json())})

    def control_task_redirect(self) -> None:
        self.send_json(200, self.state.set_task_redirect(self.read_json()))

    def control_reset(self) -> None:
        self.send_json(200, {"last_seq": self.state.reset()})

    def control_page(self) -> None:
        """Any page a test writes (?html=...), on whichever host name the
        request used: with "localhost" it is a page of another origin."""
        html_text = pages.first_values(self.query).get("html", "")
        self.send(200, html_text.encode("utf-8"), "text/html; charset=utf-8")

    def control_download(self) -> None:
        """An attachment named ?name=..., its body the name repeated; with
        ?drop=1 the connection ends halfway through the promised body."""
        values = pages.first_values(self.query)
        name = values.get("name", "download.bin")
        body = (name + "\n").encode("utf-8") * 64
        headers = {"Content-Disposition": f'attachment; filename="{name}"'}
        if values.get("drop") != "1":
            self.send(200, body, "application/octet-stream", headers=headers)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) * 10))
        for header, value in headers.items():
            self.send_header(header, value)
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def control_redirect(self) -> None:
        """A 302 to the address given in hexadecimal (?to_hex=...), so that
        the redirecting address itself carries no marker."""
        try:
            target = bytes.fromhex(pages.first_values(self.query).get("to_hex", "")).decode("utf-8")
        except ValueError:
            raise BadRequest("to_hex must be the target address in hexadecimal") from None
        self.send(302, headers={"Location": target})

    def control_broken_page(self) -> None:
        """A page whose answer breaks off: the header promises more body than
        comes before the connection closes, so the browser shows its own
        error page under this address (no network failure: the service was
        reached)."""
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", "100000")
        self.end_headers()
        self.wfile.write(b"<!doctype html><p>cut")
        self.wfile.flush()

    GET_ROUTES = {
        "/": serve_index,
        "/task": serve_task,
        "/notify": serve_card,
        "/about": serve_about,
        "/connect.html": serve_connect,
        "/updater/latest.json": serve_manifest,
        "/favicon.ico": serve_favicon,
        "/__dev/state": control_state,
        "/__dev/next-action": control_next_action,
        "/__dev/events": control_events,
        "/__dev/page": control_page,
        "/__dev/redirect": control_redirect,
        "/__dev/broken-page": control_broken_page,
        "/__dev/download": control_download,
    }
    POST_ROUTES = {
        "/__dev/update": control_update,
        "/__dev/connect": control_connect,
        "/__dev/actions": control_queue_action,
        "/__dev/event": control_add_event,
        "/__dev/events/clear": control_clear_events,
        "/__dev/reset": control_reset,
        "/__dev/apt": control_apt,
        "/__dev/task-redirect": control_task_redirect,
    }
