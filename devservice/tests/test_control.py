"""The control interface: event log and action queues."""

from __future__ import annotations

import json
import threading
import time
import unittest
import urllib.error
import urllib.request

import support
from standin.control import DevState


class EventLog(support.ServiceTest):
    def test_events_come_back_in_order_with_sequence_numbers(self) -> None:
        first = self.service.post_event({"kind": "page-loaded", "page": "task", "token": None})
        second = self.service.post_event({"kind": "tick", "ticks": 10})
        self.assertEqual(first + 1, second)
        events = self.service.events(since=first - 1)
        self.assertEqual([("page-loaded", first), ("tick", second)], [(e["kind"], e["seq"]) for e in events])
        self.assertIsNone(events[0]["token"])
        self.assertEqual([second], [e["seq"] for e in self.service.events(since=first)])

    def test_filter_by_kind(self) -> None:
        self.service.post_event({"kind": "a"})
        self.service.post_event({"kind": "b", "n": 1})
        self.service.post_event({"kind": "a"})
        self.assertEqual([1], [e["n"] for e in self.service.events(kind="b")])

    def test_a_waiting_reader_gets_an_event_posted_later(self) -> None:
        since = self.service.last_seq()
        poster = threading.Timer(0.3, self.service.post_event, args=({"kind": "late"},))
        poster.start()
        self.addCleanup(poster.cancel)
        events = self.service.events(since=since, wait=10)
        self.assertEqual(["late"], [e["kind"] for e in events])

    def test_a_wait_with_nothing_to_report_ends_empty(self) -> None:
        self.assertEqual([], self.service.events(since=self.service.last_seq(), wait=0.2))

    def test_clearing_keeps_the_numbering(self) -> None:
        before = self.service.post_event({"kind": "old"})
        self.assertEqual(before, self.service.clear_events())
        self.assertEqual([], self.service.events())
        self.assertEqual(before + 1, self.service.post_event({"kind": "new"}))

    def test_wait_for_event_matches_a_predicate(self) -> None:
        for n in range(3):
            self.service.post_event({"kind": "tick", "n": n})
        self.assertEqual(2, self.service.wait_for_event(lambda e: e.get("n") == 2, timeout=5)["n"])
        with self.assertRaises(TimeoutError):
            self.service.wait_for_event(lambda e: e.get("n") == 9, timeout=0.5)

    def test_malformed_events_are_refused(self) -> None:
        cases = [b"not json", b"[1, 2]", b'{"no": "kind"}', b'{"kind": ""}', b'{"kind": 7}']
        for body in cases:
            with self.subTest(body=body):
                status, _, answer = self.raw_post("/__dev/event", body)
                self.assertEqual(400, status)
                self.assertIn("error", json.loads(answer))
        self.assertEqual([], self.service.events())

    def raw_post(self, path: str, body: bytes) -> tuple[int, dict, bytes]:
        request = urllib.request.Request(self.service.http_origin + path, data=body, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, dict(answer.headers), answer.read()
        except urllib.error.HTTPError as error:
            with error:
                return error.code, dict(error.headers), error.read()


class ActionQueues(support.ServiceTest):
    def next_action(self, page: str = "task") -> dict | None:
        status, _, body = self.service.request("GET", f"/__dev/next-action?page={page}")
        self.assertIn(status, (200, 204))
        return json.loads(body) if status == 200 else None

    def test_actions_come_out_first_in_first_out_per_page(self) -> None:
        a = self.service.queue_action("click", selector="#check-update")
        b = self.service.queue_action("navigate", url="/__nb_win_min")
        c = self.service.queue_action("click", page="card", selector="#close")
        self.assertLess(a, b)
        self.assertEqual({"task": 2, "card": 1}, self.service.state()["pending_actions"])
        self.assertEqual({"op": "click", "selector": "#check-update", "page": "task", "id": a},
                         self.next_action())
        self.assertEqual(b, self.next_action()["id"])
        self.assertIsNone(self.next_action())
        self.assertEqual(c, self.next_action("card")["id"])
        self.assertIsNone(self.next_action("card"))

    def test_bad_actions_are_refused(self) -> None:
        cases = [
            {"op": "eval", "script": "alert(1)"},
            {"op": "click"},
            {"op": "read-storage", "page": "settings", "key": "x"},
            {"page": "task"},
        ]
        for body in cases:
            with self.subTest(body=body):
                self.assertEqual(400, self.service.request("POST", "/__dev/actions", body)[0])
        self.assertEqual({"task": 0, "card": 0}, self.service.state()["pending_actions"])
        self.assertEqual(400, self.service.request("GET", "/__dev/next-action?page=settings")[0])

    def test_run_action_returns_the_pages_answer(self) -> None:
        # Play the page: take the action and post its result, as dev.js does.
        def page() -> None:
            for _ in range(100):
                action = self.next_action()
                if action:
                    self.service.post_event({"kind": "action-result", "id": action["id"], "op": action["op"],
                                             "ok": True, "value": "stored"})
                    return
                time.sleep(0.05)

        worker = threading.Thread(target=page)
        worker.start()
        self.assertEqual("stored", self.service.run_action("read-storage", key="brightmoor-todo-token"))
        worker.join()

    def test_reset_empties_the_queues_and_the_log(self) -> None:
        self.service.queue_action("reload")
        self.service.post_event({"kind": "x"})
        self.service.set_connect_scenario("no-token", token="t")
        self.service.reset()
        state = self.service.state()
        self.assertEqual({"task": 0, "card": 0}, state["pending_actions"])
        self.assertEqual("ok", state["connect"]["scenario"])
        self.assertEqual([], self.service.events())

    def test_an_unknown_control_address_is_not_found(self) -> None:
        self.assertEqual(404, self.service.request("POST", "/__dev/nothing", {})[0])
        self.assertEqual(404, self.service.request("GET", "/__dev/nothing")[0])


class StartChoices(unittest.TestCase):
    def test_a_big_start_scenario_gets_the_default_size(self) -> None:
        self.assertEqual(200, DevState("big").update["big_mib"])
        self.assertIsNone(DevState("newer").update["big_mib"])


if __name__ == "__main__":
    unittest.main()
