"""The connect page: its Continue link goes back to Nimbra's loopback listener."""

from __future__ import annotations

import html.parser
import threading
import unittest
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, HTTPServer

import support

STATE = "0f8e2a4c-6b1d-4e3f-9a57-c2d4e6f80a1b"


class LinkFinder(html.parser.HTMLParser):
    def __init__(self) -> None:
        super().__init__()
        self.href: str | None = None

    def handle_starttag(self, tag, attrs) -> None:
        attributes = dict(attrs)
        if tag == "a" and attributes.get("id") == "continue":
            self.href = attributes["href"]


class Listener:
    """Stands in for Nimbra's one-shot loopback listener: records request targets."""

    def __init__(self) -> None:
        self.targets: list[str] = []
        outer = self

        class Handler(BaseHTTPRequestHandler):
            def do_GET(self) -> None:
                outer.targets.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args) -> None:
                pass

        self.server = HTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()

    def close(self) -> None:
        self.server.shutdown()
        self.server.server_close()


def callback_query(target: str) -> dict[str, str]:
    """Reads the callback as Nimbra does: raw key=value pieces, values percent-decoded (not '+')."""
    query = target.split("?", 1)[1].split("?", 1)[0]
    values = {}
    for piece in query.split("&"):
        key, _, value = piece.partition("=")
        values[key] = urllib.parse.unquote(value, errors="strict")
    return values


class Connect(support.ServiceTest):
    def setUp(self) -> None:
        super().setUp()
        self.listener = Listener()
        self.addCleanup(self.listener.close)

    def open_connect_page(self, did: str = "a%20b", https: bool = False) -> str:
        query = f"desktop_auth={self.listener.port}&state={STATE}&did={did}"
        status, _, body = self.service.request("GET", "/connect.html?" + query, https=https)
        self.assertEqual(200, status)
        finder = LinkFinder()
        finder.feed(body.decode())
        self.assertIsNotNone(finder.href)
        return finder.href

    def follow(self, href: str) -> dict[str, str]:
        with urllib.request.urlopen(href, timeout=10) as answer:
            self.assertEqual(200, answer.status)
        self.assertEqual(1, len(self.listener.targets))
        target = self.listener.targets[0]
        self.assertTrue(target.startswith("/callback?"), target)
        return callback_query(target)

    def test_scenarios(self) -> None:
        cases = [
            ("ok", {"token": "dev-token-7f3a", "state": STATE}),
            ("wrong-state", {"token": "dev-token-7f3a", "state": STATE[:-1] + "a"}),
            ("no-token", {"state": STATE}),
        ]
        for scenario, expected in cases:
            with self.subTest(scenario=scenario):
                self.listener.targets.clear()
                self.service.set_connect_scenario(scenario)
                href = self.open_connect_page()
                self.assertTrue(href.startswith(f"http://127.0.0.1:{self.listener.port}/callback?"))
                self.assertEqual(expected, self.follow(href))

    def test_the_token_survives_any_characters(self) -> None:
        token = "it's a \\ token\nwith & = + % ? é"
        self.service.set_connect_scenario("ok", token=token)
        self.assertEqual({"token": token, "state": STATE}, self.follow(self.open_connect_page(https=True)))

    def test_an_empty_token(self) -> None:
        self.service.set_connect_scenario("ok", token="")
        self.assertEqual({"token": "", "state": STATE}, self.follow(self.open_connect_page()))

    def test_redirect_mode_sends_the_browser_straight_back(self) -> None:
        self.service.set_connect_scenario("ok", redirect=True)
        query = f"desktop_auth={self.listener.port}&state={STATE}&did="
        status, headers, _ = self.service.request("GET", "/connect.html?" + query)
        self.assertEqual(302, status)
        self.assertEqual({"token": "dev-token-7f3a", "state": STATE}, self.follow(headers["Location"]))

    def test_the_request_is_logged(self) -> None:
        href = self.open_connect_page(did="a%20b%C3%A9")
        event = self.service.wait_for_event(kind="connect-request")
        self.assertEqual((str(self.listener.port), STATE, "a bé", "ok", href),
                         (event["desktop_auth"], event["state"], event["did"], event["scenario"],
                          event["continue_url"]))

    def test_without_a_usable_port_there_is_no_link(self) -> None:
        for query in ("state=s&did=d", "desktop_auth=&state=s", "desktop_auth=70000&state=s",
                      "desktop_auth=12ab&state=s", "desktop_auth=0&state=s"):
            with self.subTest(query=query):
                status, _, body = self.service.request("GET", "/connect.html?" + query)
                self.assertEqual(400, status)
                self.assertNotIn(b'id="continue"', body)

    def test_bad_settings_are_refused(self) -> None:
        for body in ({"scenario": "maybe"}, {"token": 5}, {"redirect": "yes"}, {"colour": "red"}):
            with self.subTest(body=body):
                self.assertEqual(400, self.service.request("POST", "/__dev/connect", body)[0])
        self.assertEqual({"scenario": "ok", "token": "dev-token-7f3a", "redirect": False},
                         self.service.state()["connect"])


if __name__ == "__main__":
    unittest.main()
