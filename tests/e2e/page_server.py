"""A small stand-in for the service's pages, for the end-to-end tests.

It serves a task page and a card page on the e2e build's service origin and
a page on a second origin, keeps the events the pages report, and hands each
page the commands a test queues for it (the pages poll for them).
"""

import json
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

SERVICE_PORT = 47821
OTHER_PORT = 47823

# Reports an event, polls for commands, counts timer ticks.
COMMON_SCRIPT = r"""
var nbInstance = Math.random().toString(36).slice(2);
function nbReport(type, extra) {
  var event = Object.assign({type: type, instance: nbInstance, href: location.href,
                             visibility: document.visibilityState, time: Date.now()}, extra || {});
  fetch('/event', {method: 'POST', body: JSON.stringify(event), keepalive: true}).catch(function () {});
}
function nbPoll() {
  fetch('/command?page=' + encodeURIComponent(location.pathname)).then(function (r) { return r.json(); })
    .then(function (c) {
      if (c.navigate) { location.href = c.navigate; }
      if (c.report) { nbReport(c.report, {title: document.title}); }
    }).catch(function () {}).then(function () { setTimeout(nbPoll, 150); });
}
var nbTicks = 0;
setInterval(function () { nbTicks++; if (nbTicks % 10 === 0) nbReport('ticks', {ticks: nbTicks}); }, 100);
nbPoll();
"""

TASK_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Tasks</title>
<style>
body { margin: 0; font: 15px system-ui, sans-serif; background: #0b0e14; color: #e2e8f0; }
#bar { height: 40px; display: flex; align-items: center; gap: 8px; padding: 0 10px;
       background: #1e293b; user-select: none; }
#bar .title { flex: 1; font-weight: 600; } #bar .title b { color: #22C55E; }
#bar button { background: #334155; color: #e2e8f0; border: 0; width: 34px; height: 26px; }
main { padding: 16px 24px; } li { margin: 6px 0; } code { color: #94a3b8; }
</style></head>
<body>
<div id="bar" data-nimbra-drag-region>
  <span class="title">Nim<b>bra</b></span>
  <button id="min">&#8211;</button><button id="max">&#9633;</button><button id="close">&#215;</button>
</div>
<main><h2>Today</h2><ul><li>Water the plants</li><li>Read 20 pages</li><li>Evening walk</li></ul>
<p><code id="globals"></code></p></main>
<script>
""" + COMMON_SCRIPT + r"""
document.getElementById('min').onclick = function () { location.href = '/__nb_win_min'; };
document.getElementById('max').onclick = function () { location.href = '/__nb_win_max'; };
document.getElementById('close').onclick = function () { location.href = '/__nb_win_close'; };
var nbGlobals = {desktop: window.__NIMBRA_DESKTOP__, frameless: window.__NIMBRA_DESKTOP_FRAMELESS__,
                 version: window.__NIMBRA_VERSION__, autostart: window.__NIMBRA_AUTOSTART__,
                 deviceId: localStorage.getItem('brightmoor-todo-device-id')};
document.getElementById('globals').textContent = JSON.stringify(nbGlobals);
nbReport('load', nbGlobals);
</script></body></html>
"""

CARD_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Reminder</title>
<style>
html, body { margin: 0; height: 100%; background: transparent; overflow: hidden;
             font: 14px system-ui, sans-serif; }
#card { position: absolute; inset: 6px; border-radius: 14px; background: #111827; color: #e2e8f0;
        border: 1px solid #22C55E; padding: 14px 18px; box-sizing: border-box; cursor: pointer; }
#card h3 { margin: 0 0 6px; color: #22C55E; } #dismiss { position: absolute; right: 10px; top: 8px;
        background: none; border: 0; color: #94a3b8; font-size: 18px; cursor: pointer; }
</style></head>
<body><div id="card"><h3 id="title"></h3><div id="sub"></div><button id="dismiss">&#215;</button></div>
<script>
""" + COMMON_SCRIPT + r"""
var q = new URLSearchParams(location.search);
document.getElementById('title').textContent = q.get('title');
document.getElementById('sub').textContent = q.get('sub');
document.getElementById('card').onclick = function () { location.href = '/__nb_card_open'; };
document.getElementById('dismiss').onclick = function (e) { e.stopPropagation(); location.href = '/__nb_card_close'; };
nbReport('card-load', {title: q.get('title'), sub: q.get('sub')});
</script></body></html>
"""

OTHER_PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Elsewhere</title></head>
<body style="background:#fff7ed"><h1>Another site</h1>
<div data-nimbra-drag-region style="height:40px;background:#fdba74">not a drag region here</div>
<script>
""" + COMMON_SCRIPT + """
nbReport('other-load', {});
</script></body></html>
"""


class PageServer:
    """Serves the pages on both origins from threads of its own."""

    def __init__(self, service_port=SERVICE_PORT, other_port=OTHER_PORT):
        self._lock = threading.Lock()
        self._events = []
        self._commands = {}
        self.service_origin = f"http://127.0.0.1:{service_port}"
        self.other_origin = f"http://127.0.0.1:{other_port}"
        self._servers = [ThreadingHTTPServer(("127.0.0.1", port), self._handler_class())
                         for port in (service_port, other_port)]
        for server in self._servers:
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()

    def close(self):
        for server in self._servers:
            server.shutdown()
            server.server_close()

    def events(self, kind=None):
        with self._lock:
            return [e for e in self._events if kind is None or e["type"] == kind]

    def clear(self):
        with self._lock:
            self._events.clear()
            self._commands.clear()

    def requests(self):
        with self._lock:
            return [e for e in self._events if e["type"] == "request"]

    def queue(self, path, command):
        """Hands `command` to the next poll of a page at `path`."""
        with self._lock:
            self._commands.setdefault(path, []).append(command)

    def _record(self, event):
        with self._lock:
            self._events.append(event)

    def _next_command(self, path):
        with self._lock:
            queue = self._commands.get(path) or []
            return queue.pop(0) if queue else {}

    def _handler_class(self):
        owner = self

        class Handler(BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def _send(self, status, body, content_type="text/html; charset=utf-8"):
                data = body.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                try:
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a page that went away meanwhile

            def do_GET(self):
                url = urlparse(self.path)
                own_port = self.server.server_address[1]
                if url.path not in ("/command",):
                    owner._record({"type": "request", "port": own_port, "path": self.path})
                if url.path == "/command":
                    page = parse_qs(url.query).get("page", [""])[0]
                    self._send(200, json.dumps(owner._next_command(page)), "application/json")
                elif own_port != owner._servers[0].server_address[1]:
                    self._send(200, OTHER_PAGE)
                elif url.path == "/task":
                    self._send(200, TASK_PAGE)
                elif url.path == "/notify":
                    self._send(200, CARD_PAGE)
                else:
                    self._send(404, "not here")

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if urlparse(self.path).path == "/event":
                    try:
                        owner._record(json.loads(body))
                    except ValueError:
                        pass
                self._send(204, "")

        return Handler


if __name__ == "__main__":
    import argparse
    import time

    parser = argparse.ArgumentParser(description="Serves the test pages until interrupted.")
    parser.add_argument("--port", type=int, default=SERVICE_PORT)
    parser.add_argument("--other-port", type=int, default=OTHER_PORT)
    arguments = parser.parse_args()
    server = PageServer(arguments.port, arguments.other_port)
    print(f"serving {server.service_origin}/task", flush=True)
    try:
        while True:
            time.sleep(3600)
    except KeyboardInterrupt:
        server.close()
