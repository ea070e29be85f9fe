"""The two listeners (plain HTTP and HTTPS) and the process around them."""

from __future__ import annotations

import argparse
import signal
import socket
import ssl
import sys
import threading
from http.server import ThreadingHTTPServer
from pathlib import Path

from . import tls, updates
from .control import DevState
from .handler import Handler
from .layout import DEFAULT_STATE_DIR, Layout, NotSetUp

_stderr_lock = threading.Lock()


def log_line(text: str) -> None:
    with _stderr_lock:
        sys.stderr.write(text + "\n")
        sys.stderr.flush()


class StandInServer(ThreadingHTTPServer):
    daemon_threads = True  # open connections never hold up the exit
    request_queue_size = 128

    def __init__(self, address: tuple[str, int], scheme: str, dev_state: DevState, layout: Layout,
                 quiet_polls: bool, tls_context: ssl.SSLContext | None = None) -> None:
        self.scheme = scheme
        self.dev_state = dev_state
        self.layout = layout
        self.quiet_polls = quiet_polls
        self.tls_context = tls_context
        self.origins: dict[str, str] = {}
        self.log_line = log_line
        super().__init__(address, Handler)

    def finish_request(self, request: socket.socket, client_address) -> None:
        if self.tls_context is None:
            super().finish_request(request, client_address)
            return
        # The handshake runs here, on the connection's own thread, so a slow or
        # failing client never stalls the accepting loop.
        request.settimeout(30)
        try:
            connection = self.tls_context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            log_line(f"https {client_address[0]} TLS handshake failed: {error}")
            return
        try:
            connection.settimeout(None)
            super().finish_request(connection, client_address)
        finally:
            connection.close()

    def handle_error(self, request, client_address) -> None:
        error = sys.exc_info()[1]
        log_line(f"{self.scheme} {client_address[0]} connection error: {error!r}")


def parse_args(argv: list[str] | None) -> argparse.Namespace:
    parser = argparse.ArgumentParser(description="The local stand-in for the maker's web service.")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--http-port", type=int, default=8765, help="0 picks a free port")
    parser.add_argument("--https-port", type=int, default=8766, help="0 picks a free port")
    parser.add_argument("--state-dir", type=Path, default=DEFAULT_STATE_DIR)
    parser.add_argument("--update-scenario", default=updates.DEFAULT, choices=sorted(updates.SCENARIOS))
    parser.add_argument("--quiet-polls", action="store_true",
                        help="do not log the task and card pages' empty action polls")
    return parser.parse_args(argv)


def main(argv: list[str] | None = None) -> int:
    args = parse_args(argv)
    layout = Layout(args.state_dir.resolve())
    try:
        layout.require_ready()
        context = tls.server_context(layout)
    except (NotSetUp, OSError, ssl.SSLError) as error:
        print(f"serve: {error}", file=sys.stderr)
        return 2
    # The signals are taken synchronously below; block them before any thread
    # starts so that every thread inherits the mask.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    dev_state = DevState(args.update_scenario)
    try:
        servers = [
            StandInServer((args.host, args.http_port), "http", dev_state, layout, args.quiet_polls),
            StandInServer((args.host, args.https_port), "https", dev_state, layout, args.quiet_polls, context),
        ]
    except OSError as error:
        print(f"serve: cannot listen on {args.host}: {error}", file=sys.stderr)
        return 1
    origins = {s.scheme: f"{s.scheme}://{args.host}:{s.server_address[1]}" for s in servers}
    for server in servers:
        server.origins = origins
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()
    print(f"READY {origins['http']} {origins['https']}", flush=True)
    received = signal.sigwait({signal.SIGTERM, signal.SIGINT})
    log_line(f"serve: {signal.Signals(received).name} received, stopping")
    for server in servers:
        server.shutdown()
        server.server_close()
    return 0
