"""The stand-in's pages in a real WebKitGTK web view, hosted the way Nimbra hosts them.

The web view runs Nimbra's start-up script and cancels every navigation whose
address holds "__nb_", recording it, as Nimbra's navigation hooks do. Needs
Debian's python3-gi and gir1.2-webkit2-4.1 (so /usr/bin/python3) and a display:
    xvfb-run -a /usr/bin/python3 devservice/tests/webkit_pages.py
"""

from __future__ import annotations

import time
import unittest
import urllib.parse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
gi.require_version("WebKit2", "4.1")
from gi.repository import Gdk, GLib, Gtk, WebKit2  # noqa: E402

import support  # noqa: E402

DEVICE_ID = "3f2b8c1e-9d4a-4b7e-8f6a-1c2d3e4f5a6b"


def startup_script(version: str, autostart: bool, device_id: str) -> str:
    """The script Nimbra's main window runs at the start of every document."""
    return ("window.__NIMBRA_DESKTOP__=true;window.__NIMBRA_DESKTOP_FRAMELESS__=true;"
            f"window.__NIMBRA_VERSION__='{version}';window.__NIMBRA_AUTOSTART__={'true' if autostart else 'false'};"
            f"try{{localStorage.setItem('brightmoor-todo-device-id','{device_id}');}}catch(e){{}}"
            "window.addEventListener('keydown',function(e){if(e.key==='F5'||((e.ctrlKey||e.metaKey)&&"
            "(e.key==='r'||e.key==='R'))){e.preventDefault();location.reload();}},true);")


def pump(seconds: float) -> None:
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.005)


class Shell:
    """A window with a web view whose marked navigations are cancelled and recorded."""

    def __init__(self, width: int, height: int, script: str | None = None, transparent: bool = False) -> None:
        content = WebKit2.UserContentManager()
        if script is not None:
            content.add_script(WebKit2.UserScript(script, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                                  WebKit2.UserScriptInjectionTime.START, None, None))
        self.view = WebKit2.WebView.new_with_user_content_manager(content)
        if transparent:
            self.view.set_background_color(Gdk.RGBA(0, 0, 0, 0))
        self.view.connect("decide-policy", self._decide)
        self.markers: list[str] = []
        self.window = Gtk.Window()
        self.window.set_default_size(width, height)
        self.window.add(self.view)
        self.window.show_all()

    def _decide(self, view, decision, kind) -> bool:
        if kind != WebKit2.PolicyDecisionType.NAVIGATION_ACTION:
            return False
        address = decision.get_navigation_action().get_request().get_uri()
        if "__nb_" in address:
            self.markers.append(address)
            decision.ignore()
            return True
        return False

    def run_script(self, script: str) -> None:
        """Evaluates without waiting, as Nimbra sends its page scripts."""
        self.view.evaluate_javascript(script, -1, None, None, None, None, None)

    def evaluate(self, script: str, timeout: float = 5.0) -> str:
        results: list[str] = []

        def done(view, result, _data) -> None:
            results.append(view.evaluate_javascript_finish(result).to_string())

        self.view.evaluate_javascript(script, -1, None, None, None, done, None)
        end = time.monotonic() + timeout
        while not results and time.monotonic() < end:
            pump(0.02)
        if not results:
            raise TimeoutError(f"no result for {script}")
        return results[0]

    def close(self) -> None:
        self.window.destroy()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.service = support.start_service()
        cls.addClassCleanup(cls.service.stop)

    def setUp(self) -> None:
        self.service.reset()

    def wait_event(self, predicate, timeout: float = 10.0, since: int = 0) -> dict:
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for event in self.service.events(since=since):
                since = event["seq"]
                if predicate(event):
                    return event
            pump(0.05)
        raise TimeoutError("no matching event; log:\n" + self.service.log_tail())

    def act(self, op: str, page: str = "task", **params) -> object:
        since = self.service.last_seq()
        action_id = self.service.queue_action(op, page, **params)
        result = self.wait_event(lambda e: e["kind"] == "action-result" and e["id"] == action_id, since=since)
        self.assertTrue(result["ok"], result)
        return result["value"]

    def next_marker(self, shell: Shell, op: str, page: str = "task", **params) -> tuple[str, dict]:
        """Performs an action that should make the page ask for a command; returns its path and query."""
        before = len(shell.markers)
        self.act(op, page, **params)
        end = time.monotonic() + 10
        while len(shell.markers) == before and time.monotonic() < end:
            pump(0.02)
        self.assertEqual(before + 1, len(shell.markers), shell.markers)
        address = urllib.parse.urlsplit(shell.markers[-1])
        self.assertEqual(self.service.http_origin, f"{address.scheme}://{address.netloc}")
        return address.path, dict(urllib.parse.parse_qsl(address.query, keep_blank_values=True))


class TaskPage(PageTest):
    def setUp(self) -> None:
        super().setUp()
        self.shell = Shell(1120, 820, startup_script("1.0.1", True, DEVICE_ID))
        self.addCleanup(self.shell.close)
        self.shell.view.load_uri(self.service.http_origin + "/task")
        self.loaded = self.wait_event(lambda e: e["kind"] == "page-loaded")

    def test_the_page_reports_what_the_shell_gave_it(self) -> None:
        self.assertEqual({"__NIMBRA_DESKTOP__": True, "__NIMBRA_DESKTOP_FRAMELESS__": True,
                          "__NIMBRA_VERSION__": "1.0.1", "__NIMBRA_AUTOSTART__": True}, self.loaded["globals"])
        self.assertEqual(DEVICE_ID, self.loaded["device_id"])
        self.assertIsNone(self.loaded["token"])
        self.assertIn("AppleWebKit", self.loaded["user_agent"])
        self.assertEqual("1.0.1", self.act("read-text", selector="#g-version"))
        self.assertEqual(DEVICE_ID, self.act("read-text", selector="#device-id"))
        self.assertEqual(DEVICE_ID, self.act("read-storage", key="brightmoor-todo-device-id"))

    def test_window_buttons_ask_for_their_commands_and_the_page_stays(self) -> None:
        for button, marker in (("#win-min", "/__nb_win_min"), ("#win-max", "/__nb_win_max"),
                               ("#win-close", "/__nb_win_close")):
            with self.subTest(button=button):
                self.assertEqual((marker, {}), self.next_marker(self.shell, "click", selector=button))
        pump(0.3)
        kinds = [e["kind"] for e in self.service.events()]
        self.assertEqual(1, kinds.count("page-loaded"))
        self.assertNotIn("marker-request", kinds)

    def test_the_title_bar_is_a_drag_region_without_the_buttons(self) -> None:
        self.assertEqual("Nimbra", self.act("read-text", selector="[data-nimbra-drag-region] .brand"))
        self.assertEqual("true", self.shell.evaluate(
            "document.querySelector('[data-nimbra-drag-region] button') === null"))

    def test_sign_in_sends_the_device_identifier(self) -> None:
        self.assertEqual(("/__nb_desktop_google", {"did": DEVICE_ID}),
                         self.next_marker(self.shell, "click", selector="#sign-in"))

    def test_launch_at_startup_switch(self) -> None:
        self.assertIs(True, self.act("read-text", selector="#autostart"))
        self.assertEqual(("/__nb_autostart", {"on": "0"}), self.next_marker(self.shell, "click", selector="#autostart"))
        self.assertEqual(("/__nb_autostart", {"on": "1"}), self.next_marker(self.shell, "click", selector="#autostart"))

    def test_reminder_after_its_own_timer(self) -> None:
        title, body = "Pay rent & bills", "é + 100% = done"
        path, query = self.next_marker(self.shell, "remind", title=title, body=body, seconds=1)
        self.assertEqual(("/__nb_notify", {"title": title, "body": body}), (path, query))
        self.wait_event(lambda e: e["kind"] == "remind-fired" and e["title"] == title)

    def test_the_reminder_form(self) -> None:
        self.act("fill", selector="#remind-title", value="Drink water")
        self.act("fill", selector="#remind-seconds", value="0")
        path, query = self.next_marker(self.shell, "click", selector="#remind-start")
        self.assertEqual(("/__nb_notify", "Drink water"), (path, query["title"]))

    def test_external_link_carries_an_absolute_address(self) -> None:
        path, query = self.next_marker(self.shell, "click", selector="#external-link")
        self.assertEqual("/__nb_open_external", path)
        self.assertEqual(self.service.http_origin + "/about?from=nimbra&topic=habits%20%26%20streaks", query["url"])

    def test_update_commands_and_callbacks(self) -> None:
        self.assertEqual(("/__nb_check_update", {}), self.next_marker(self.shell, "click", selector="#check-update"))
        self.assertEqual(("/__nb_do_update", {}), self.next_marker(self.shell, "click", selector="#install-update"))
        cases = [
            ("typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','Fixes')",
             "nbUpdateAvailable", ["1.1.0", "Fixes"], "1.1.0 is available: Fixes"),
            ("typeof nbUpdateAvailable==='function'&&nbUpdateAvailable('1.1.0','Line one\\nIt\\'s \\\\fixed')",
             "nbUpdateAvailable", ["1.1.0", "Line one\nIt's \\fixed"], "1.1.0 is available"),
            ("typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('1.0.1')",
             "nbUpdateUpToDate", ["1.0.1"], "1.0.1 is up to date"),
            ("typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('')",
             "nbUpdateUpToDate", [""], "Nimbra is up to date."),
            ("typeof nbUpdateError==='function'&&nbUpdateError('The signature verification failed')",
             "nbUpdateError", ["The signature verification failed"], "The signature verification failed"),
        ]
        for script, name, args, shown in cases:
            with self.subTest(script=script):
                since = self.service.last_seq()
                self.shell.run_script(script)
                event = self.wait_event(lambda e: e["kind"] == "update-callback", since=since)
                self.assertEqual((name, args), (event["name"], event["args"]))
                self.assertIn(shown, self.act("read-text", selector="#update-outcome"))

    def test_the_sign_in_token_script_stores_the_token_and_reloads(self) -> None:
        since = self.service.last_seq()
        self.shell.run_script("try{localStorage.setItem('brightmoor-todo-token','tok\\'en\\nx');"
                              "location.reload();}catch(e){}")
        loaded = self.wait_event(lambda e: e["kind"] == "page-loaded", since=since)
        self.assertEqual("tok'en\nx", loaded["token"])
        self.assertEqual("tok'en\nx", self.act("read-text", selector="#token"))
        self.act("click", selector="#sign-out")
        self.assertIsNone(self.act("read-storage", key="brightmoor-todo-token"))

    def test_tasks_are_kept_across_reloads(self) -> None:
        self.act("remove-storage", key="brightmoor-todo-tasks")
        self.act("fill", selector="#task-input", value="Water the plants")
        self.act("click", selector="#task-add")
        self.wait_event(lambda e: e["kind"] == "task-added" and e["text"] == "Water the plants")
        since = self.service.last_seq()
        self.act("reload")
        self.wait_event(lambda e: e["kind"] == "page-loaded", since=since)
        self.assertIn("Water the plants", self.act("read-text", selector="#task-list"))

    def test_reload_keys_reach_the_start_up_listener(self) -> None:
        for params in ({"key": "F5"}, {"key": "r", "ctrl": True}):
            with self.subTest(**params):
                since = self.service.last_seq()
                self.act("key", **params)
                self.wait_event(lambda e: e["kind"] == "page-loaded", since=since)

    def test_ticks_report_visibility(self) -> None:
        since = self.service.last_seq()
        self.assertIs(True, self.act("start-ticks"))
        first = self.wait_event(lambda e: e["kind"] == "tick", since=since)
        self.assertEqual(("visible", 1), (first["visibility"], first["n"]))
        self.assertGreater(first["ticks"], 0)
        self.shell.window.hide()
        hidden = self.wait_event(lambda e: e["kind"] == "tick" and e["hidden"], since=first["seq"], timeout=20)
        self.assertEqual("hidden", hidden["visibility"])
        self.shell.window.show()
        self.assertIs(True, self.act("stop-ticks"))

    def test_stop_polling_leaves_later_actions_queued_until_a_reload(self) -> None:
        self.assertIs(True, self.act("stop-polling"))
        self.service.queue_action("read-state")
        time.sleep(1.0)
        self.assertEqual(1, self.service.state()["pending_actions"]["task"])
        since = self.service.last_seq()
        self.shell.run_script("location.reload()")
        self.wait_event(lambda e: e["kind"] == "action-result" and e["op"] == "read-state", since=since)

    def test_a_script_runs_in_the_page_once_its_answer_is_posted(self) -> None:
        since = self.service.last_seq()
        self.assertIsNone(self.act("run-script", source="NbDev.post('script-ran', {href: location.href})"))
        ran = self.wait_event(lambda e: e["kind"] == "script-ran", since=since)
        self.assertEqual(self.service.http_origin + "/task", ran["href"])

    def test_an_unknown_operation_is_answered_as_failed(self) -> None:
        since = self.service.last_seq()
        action_id = self.service.queue_action("click", selector="#no-such-element")
        result = self.wait_event(lambda e: e["kind"] == "action-result" and e["id"] == action_id, since=since)
        self.assertFalse(result["ok"])
        self.assertIn("#no-such-element", result["error"])


class CardPage(PageTest):
    def setUp(self) -> None:
        super().setUp()
        self.shell = Shell(420, 150, transparent=True)
        self.addCleanup(self.shell.close)
        self.shell.view.load_uri(self.service.http_origin + "/notify?title=Pay%20rent%20%26%20bills&sub=%C3%A9%20ok")
        self.loaded = self.wait_event(lambda e: e["kind"] == "card-loaded")

    def test_shows_title_and_sub(self) -> None:
        self.assertEqual(("Pay rent & bills", "é ok"), (self.loaded["title"], self.loaded["sub"]))
        self.assertEqual("Pay rent & bills", self.act("read-text", page="card", selector="#title"))
        self.assertEqual("é ok", self.act("read-text", page="card", selector="#sub"))

    def test_the_page_is_transparent_and_the_card_is_not(self) -> None:
        self.assertEqual("rgba(0, 0, 0, 0)", self.shell.evaluate("getComputedStyle(document.body).backgroundColor"))
        self.assertEqual("rgba(0, 0, 0, 0)",
                         self.shell.evaluate("getComputedStyle(document.documentElement).backgroundColor"))
        self.assertEqual("rgb(17, 23, 34)", self.shell.evaluate(
            "getComputedStyle(document.getElementById('card')).backgroundColor"))

    def test_a_click_on_the_card_opens_nimbra(self) -> None:
        self.assertEqual(("/__nb_card_open", {}), self.next_marker(self.shell, "click", "card", selector="#card"))

    def test_the_close_button_only_closes(self) -> None:
        self.assertEqual(("/__nb_card_close", {}), self.next_marker(self.shell, "click", "card", selector="#close"))
        pump(0.3)
        self.assertEqual(1, len(self.shell.markers))


if __name__ == "__main__":
    unittest.main()
