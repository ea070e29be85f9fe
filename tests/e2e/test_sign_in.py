"""Desktop sign-in: from the task page's request, through the system browser
and the service's connect page, back to Nimbra's loopback listener."""

import re
import socket
import time
import unittest
from urllib.parse import parse_qs, urlsplit

import harness
from harness import Nimbra, wait_for
from harness.recording_browser import follow_connect_page

display = None
service = None

TOKEN_KEY = "brightmoor-todo-token"
UUID_V4 = r"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"


# The listener's two answers, byte for byte.
_PAGE_START = ("<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
               "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;"
               "align-items:center;justify-content:center;text-align:center'><div>")
SUCCESS_PAGE = (_PAGE_START + "<h2 style='color:#22C55E'>Signed in &#10003;</h2><p>You can close this tab and "
                "return to Nimbra.</p></div></body>")
FAILURE_PAGE = (_PAGE_START + "<h2>Sign-in could not be completed.</h2><p>Please return to Nimbra and try "
                "again.</p></div></body>")


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


def port_is_closed(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return False
    except ConnectionRefusedError:
        return True


class SignInCase(unittest.TestCase):
    follow_sign_in = True

    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display, follow_sign_in=self.follow_sign_in)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=15)
        self.device_id = self.first_load["device_id"]

    def hide_main_window(self):
        service.queue_action("click", selector="#win-close")
        wait_for(lambda: not self.main.is_viewable(), what="the main window to be hidden")

    def active_window(self):
        return display.run("xdotool", "getactivewindow").strip()

    def sign_in(self):
        """Presses the page's sign-in button; the connect address the browser got."""
        opened = len(self.nimbra.opened_urls())
        service.queue_action("click", selector="#sign-in")
        urls = wait_for(lambda: self.nimbra.opened_urls()[opened:], what="the browser to be started")
        self.assertEqual(len(urls), 1)
        return urls[0]

    def callback(self, number):
        """What the browser's visit to the loopback listener gave, the number-th of this run."""
        outcome = wait_for(lambda: self.nimbra.sign_in_callbacks()[number:number + 1],
                           what="the browser to follow the connect page")[0]
        self.assertNotIn("error", outcome)
        return outcome

    def assert_connect_address(self, url):
        """The connect address's form; its listener port."""
        expected = (re.escape(service.http_origin) + r"/connect\.html\?desktop_auth=\d+&state=" + UUID_V4 +
                    "&did=" + re.escape(self.device_id))
        self.assertRegex(url, "^" + expected + "$")
        return int(parse_qs(urlsplit(url).query)["desktop_auth"][0])


class SigningIn(SignInCase):
    def test_token_is_stored_the_page_reloads_and_the_hidden_window_comes_to_the_front(self):
        token = "tok'en \\ \"quoted\"\nnext line é ✓"
        service.set_connect_scenario("ok", token=token)
        self.hide_main_window()
        since = service.last_seq()
        port = self.assert_connect_address(self.sign_in())
        request = service.wait_for_event(kind="connect-request", since=since)
        self.assertEqual(request["did"], self.device_id)

        outcome = self.callback(0)
        self.assertEqual((outcome["status"], outcome["content_type"]), (200, "text/html; charset=utf-8"))
        self.assertEqual(outcome["body"], SUCCESS_PAGE)
        reloaded = service.wait_for_event(kind="page-loaded", since=since)
        self.assertEqual(reloaded["token"], token)
        self.assertEqual(reloaded["href"], service.http_origin + "/task")
        wait_for(self.main.is_viewable, what="the main window to come back")
        wait_for(lambda: self.active_window() == self.main.id, what="the main window to be in front")
        self.assertEqual(service.run_action("read-text", selector="#token"), token)
        self.assertTrue(wait_for(lambda: port_is_closed(port), what="the listener's port to close"))
        time.sleep(0.5)  # let the page paint
        self.main.screenshot("signed-in.png")

    def test_failed_callbacks_store_nothing_and_close_the_port(self):
        self.hide_main_window()
        for number, scenario in enumerate(("wrong-state", "no-token")):
            with self.subTest(scenario=scenario):
                service.set_connect_scenario(scenario)
                since = service.last_seq()
                port = self.assert_connect_address(self.sign_in())
                outcome = self.callback(number)
                query = parse_qs(urlsplit(outcome["callback_url"]).query, keep_blank_values=True)
                self.assertEqual("token" in query, scenario != "no-token")
                self.assertEqual((outcome["status"], outcome["content_type"]), (200, "text/html; charset=utf-8"))
                self.assertEqual(outcome["body"], FAILURE_PAGE)
                wait_for(lambda: port_is_closed(port), what="the listener's port to close")
                self.assertIsNone(service.run_action("read-storage", key=TOKEN_KEY))
                time.sleep(0.5)  # a reload would have been asked for by now
                self.assertEqual(service.events(since=since, kind="page-loaded"), [])
                self.assertFalse(self.main.is_viewable())


class ForeignPage(SignInCase):
    follow_sign_in = False

    def test_token_is_dropped_when_the_main_window_shows_another_origin(self):
        service.set_connect_scenario("ok", token="not-for-strangers")
        connect_url = self.sign_in()
        port = self.assert_connect_address(connect_url)
        # Before the browser comes back, the main window goes to a page of
        # another origin (the same stand-in under another host name).
        other_origin = service.http_origin.replace("127.0.0.1", "localhost")
        service.queue_action("navigate", url=other_origin + "/task")
        foreign = service.wait_for_event(kind="page-loaded", since=self.first_load["seq"])
        self.assertTrue(foreign["href"].startswith(other_origin))

        outcome = follow_connect_page(connect_url)
        self.assertEqual(outcome["body"], SUCCESS_PAGE)
        wait_for(lambda: port_is_closed(port), what="the listener's port to close")
        self.assertIsNone(service.run_action("read-storage", key=TOKEN_KEY))
        time.sleep(0.5)  # a reload would have been asked for by now
        self.assertEqual(service.events(since=foreign["seq"], kind="page-loaded"), [])
        # Nor did it reach the service's own page.
        service.queue_action("navigate", url=service.http_origin + "/task")
        back = service.wait_for_event(kind="page-loaded", since=foreign["seq"])
        self.assertEqual(back["href"], service.http_origin + "/task")
        self.assertIsNone(back["token"])


if __name__ == "__main__":
    unittest.main()
