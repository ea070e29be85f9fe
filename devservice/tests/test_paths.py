"""Every address of the stand-in answers, over plain HTTP and over HTTPS."""

from __future__ import annotations

import http.client
import unittest

import support

# path, status, content type prefix, a piece of the body
PATHS = [
    ("/", 200, "text/html", b"Brightmoor stand-in"),
    ("/task", 200, "text/html", b"data-nimbra-drag-region"),
    ("/notify?title=Stretch&sub=Now", 200, "text/html", b'id="card"'),
    ("/about?from=nimbra", 200, "text/html", b"Brightmoor"),
    ("/connect.html?desktop_auth=4000&state=s&did=d", 200, "text/html", b'id="continue"'),
    ("/updater/latest.json", 200, "application/json", b'"platforms"'),
    ("/updater/packages/nimbra-1.1.0-setup.exe", 200, "application/octet-stream", b"MZ"),
    ("/assets/dev.js", 200, "text/javascript", b"/__dev/next-action"),
    ("/assets/task.js", 200, "text/javascript", b"nbUpdateAvailable"),
    ("/assets/task.css", 200, "text/css", b"#0b0e14"),
    ("/assets/card.js", 200, "text/javascript", b"__nb_card_open"),
    ("/assets/card.css", 200, "text/css", b"transparent"),
    ("/__dev/state", 200, "application/json", b'"update_scenarios"'),
    ("/favicon.ico", 204, None, b""),
    ("/__dev/page?html=%3Cp%3Ehi%3C%2Fp%3E", 200, "text/html", b"<p>hi</p>"),
    # 302 to http://x/__nb_y, given in hexadecimal.
    ("/__dev/redirect?to_hex=687474703a2f2f782f5f5f6e625f79", 302, None, b""),
    ("/__dev/redirect?to_hex=zz", 400, "application/json", b"hexadecimal"),
    ("/__dev/download?name=r.pdf", 200, "application/octet-stream", b"r.pdf\nr.pdf\n"),
    ("/__nb_win_min", 204, None, b""),
    ("/nowhere", 404, "text/plain", b"not found"),
    ("/assets/../layout.py", 404, "text/plain", b""),
    ("/updater/packages/..%2Fsetup.json", 404, "text/plain", b""),
    ("/updater/packages/.hidden", 404, "text/plain", b""),
    ("/updater/packages/nimbra-1.1.0-missing.exe", 404, "text/plain", b""),
]


class Paths(support.ServiceTest):
    def test_the_redirect_names_its_target(self) -> None:
        status, headers, _ = self.service.request("GET", "/__dev/redirect?to_hex=" + "http://x/__nb_y".encode().hex())
        self.assertEqual((status, headers["Location"]), (302, "http://x/__nb_y"))

    def test_each_request_for_the_task_page_is_counted(self) -> None:
        since = self.service.last_seq()
        for query in ("", "?again=1"):
            self.service.request("GET", "/task" + query)
        counted = self.service.events(since=since, kind="task-request")
        self.assertEqual([event["query"] for event in counted], ["", "again=1"])

    def test_the_broken_page_breaks_off_before_the_body_it_promised(self) -> None:
        for https in (False, True):
            with self.subTest(https=https), self.assertRaises(http.client.IncompleteRead) as caught:
                self.service.request("GET", "/__dev/broken-page", https=https)
            self.assertEqual(caught.exception.partial, b"<!doctype html><p>cut")
            self.assertEqual(caught.exception.expected, 100000 - len(b"<!doctype html><p>cut"))

    def test_the_task_page_redirects_while_told_to_and_resets(self) -> None:
        for to in ("https://127.0.0.1:1/task", "http://nimbra.invalid/task"):
            with self.subTest(to=to):
                self.service.set_task_redirect(to)
                status, headers, _ = self.service.request("GET", "/task")
                self.assertEqual((status, headers["Location"]), (302, to))
        self.service.set_task_redirect(None)
        self.assertEqual(self.service.request("GET", "/task")[0], 200)
        self.service.set_task_redirect("https://127.0.0.1:1/task")
        self.service.reset()
        self.assertEqual(self.service.request("GET", "/task")[0], 200)
        for bad in ("ftp://x/", "/task", 5):
            with self.subTest(bad=bad), self.assertRaises(Exception):
                self.service.set_task_redirect(bad)

    def test_every_path_answers_on_both_schemes(self) -> None:
        for https in (False, True):
            for path, status, content_type, piece in PATHS:
                with self.subTest(path=path, https=https):
                    got, headers, body = self.service.request("GET", path, https=https)
                    self.assertEqual(status, got)
                    if content_type:
                        self.assertTrue(headers["Content-Type"].startswith(content_type), headers)
                    self.assertIn(piece, body)
                    self.assertEqual(str(len(body)), headers["Content-Length"])
                    self.assertEqual("no-store", headers["Cache-Control"])

    def test_head_gives_the_size_without_the_body(self) -> None:
        status, headers, body = self.service.request("HEAD", "/updater/packages/nimbra-1.1.0.msi")
        self.assertEqual(200, status)
        size = (support.state_dir() / "packages" / "nimbra-1.1.0.msi").stat().st_size
        self.assertEqual(str(size), headers["Content-Length"])
        self.assertEqual(b"", body)

    def test_the_card_page_address_is_logged_as_requested(self) -> None:
        self.service.request("GET", "/notify?title=Pay%20rent%20%26%20bills&sub=")
        event = self.service.wait_for_event(kind="card-request")
        self.assertEqual("title=Pay%20rent%20%26%20bills&sub=", event["query"])
        self.assertEqual("Pay rent & bills", event["title"])
        self.assertEqual("", event["sub"])

    def test_a_marker_that_reaches_the_server_is_logged(self) -> None:
        # Nimbra cancels these navigations; one arriving here means it did not.
        self.service.request("GET", "/__nb_notify?title=a&body=b", https=True)
        event = self.service.wait_for_event(kind="marker-request")
        self.assertEqual(("/__nb_notify", "title=a&body=b", "https"),
                         (event["path"], event["query"], event["scheme"]))

    def test_the_external_page_logs_its_query(self) -> None:
        self.service.request("GET", "/about?from=nimbra&topic=habits%20%26%20streaks")
        event = self.service.wait_for_event(kind="about-request")
        self.assertEqual("from=nimbra&topic=habits%20%26%20streaks", event["query"])


if __name__ == "__main__":
    unittest.main()
