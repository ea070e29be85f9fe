"""The service's pages: static files, and the connect page rendered per request."""

from __future__ import annotations

import html
from pathlib import Path
from urllib.parse import parse_qsl, quote

PAGES_DIR = Path(__file__).resolve().parent / "pages"

# Address path -> (file, content type). Only these files are ever served.
STATIC = {
    "/task": ("task.html", "text/html; charset=utf-8"),
    "/notify": ("notify.html", "text/html; charset=utf-8"),
    "/about": ("about.html", "text/html; charset=utf-8"),
    "/assets/dev.js": ("dev.js", "text/javascript; charset=utf-8"),
    "/assets/task.js": ("task.js", "text/javascript; charset=utf-8"),
    "/assets/task.css": ("task.css", "text/css; charset=utf-8"),
    "/assets/card.js": ("card.js", "text/javascript; charset=utf-8"),
    "/assets/card.css": ("card.css", "text/css; charset=utf-8"),
}


def static_file(path: str) -> tuple[bytes, str] | None:
    entry = STATIC.get(path)
    if entry is None:
        return None
    name, content_type = entry
    return (PAGES_DIR / name).read_bytes(), content_type


def first_values(query: str) -> dict[str, str]:
    """The first value of each key, decoded as application/x-www-form-urlencoded."""
    values: dict[str, str] = {}
    for key, value in parse_qsl(query, keep_blank_values=True):
        values.setdefault(key, value)
    return values


def _encode(text: str) -> str:
    # Everything but the unreserved characters is escaped, so the shell's
    # percent-decoding of callback values gives the text back exactly.
    return quote(text, safe="")


def _altered(state: str) -> str:
    """The state with its last character changed: wrong by exactly one character."""
    if not state:
        return "x"
    return state[:-1] + ("b" if state[-1] == "a" else "a")


def continue_url(port: str, state: str, choice: dict) -> str:
    """Where "Continue" sends the browser: the shell's loopback listener."""
    scenario = choice["scenario"]
    parts = []
    if scenario != "no-token":
        parts.append("token=" + _encode(choice["token"]))
    parts.append("state=" + _encode(_altered(state) if scenario == "wrong-state" else state))
    return f"http://127.0.0.1:{port}/callback?" + "&".join(parts)


def valid_port(text: str) -> bool:
    return text.isascii() and text.isdigit() and 0 < int(text) < 65536


def connect_page(params: dict[str, str], url: str | None) -> bytes:
    template = (PAGES_DIR / "connect.html").read_text(encoding="utf-8")
    if url is None:
        body = ('<p class="error" id="error">This page needs <code>desktop_auth</code>, the port of '
                "Nimbra's sign-in listener. Start the sign-in from Nimbra again.</p>")
    else:
        body = (f'<a class="continue" id="continue" href="{html.escape(url)}">Continue</a>\n'
                f'    <p class="small">Continue sends you to <code id="target">{html.escape(url)}</code></p>')
    device = params.get("did", "")
    page = template.replace("{{device}}", html.escape(device) if device else "(none)")
    return page.replace("{{action}}", body).encode("utf-8")


def index_page(update: dict, connect: dict, scenario_names: list[str]) -> bytes:
    items = "".join(f"<li><code>{html.escape(n)}</code></li>" for n in scenario_names)
    return f"""<!doctype html><html lang="en"><head><meta charset="utf-8">
<title>Brightmoor stand-in</title>
<style>body{{font-family:system-ui,"Segoe UI",sans-serif;background:#0b0e14;color:#e2e8f0;padding:2rem}}
a{{color:#22C55E}} code{{color:#94a3b8}}</style></head><body>
<h1>Brightmoor stand-in service</h1>
<ul>
<li><a href="/task">/task</a>: the task page</li>
<li><a href="/notify?title=Stretch&amp;sub=Two%20minutes">/notify</a>: the reminder card page</li>
<li><a href="/connect.html?desktop_auth=9&amp;state=s&amp;did=d">/connect.html</a>: the sign-in connect page</li>
<li><a href="/updater/latest.json">/updater/latest.json</a>: the update manifest</li>
<li><a href="/__dev/state">/__dev/state</a>: the control state (JSON)</li>
</ul>
<p>Update scenario: <code>{html.escape(update["scenario"])}</code>;
connect scenario: <code>{html.escape(connect["scenario"])}</code>.</p>
<p>Update scenarios:</p><ul>{items}</ul>
</body></html>
""".encode("utf-8")
