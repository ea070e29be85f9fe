"""What tests steer and observe: scenarios, the pages' action queues and the event log.

All of it lives in memory and is shared by the request threads, so every
access goes through one lock.
"""

from __future__ import annotations

import os
import threading
import time
from collections import deque

from . import updates

CONNECT_SCENARIOS = ("ok", "wrong-state", "no-token")
DEFAULT_TOKEN = "dev-token-7f3a"
PAGES = ("task", "card")

# Named operations a page performs, with the parameters each requires.
ACTION_OPS = {
    "navigate": ("url",),
    "click": ("selector",),
    "read-text": ("selector",),
    "fill": ("selector", "value"),
    "reload": (),
    "key": ("key",),
    "push-state": ("url",),
    "watch-keys": (),
    "read-storage": ("key",),
    "set-storage": ("key", "value"),
    "remove-storage": ("key",),
    "read-globals": (),
    "read-state": (),
    "add-html": ("html", "left", "top", "width", "height"),
    "run-script": ("source",),
    "start-ticks": (),
    "stop-ticks": (),
    "stop-polling": (),
    "remind": ("title", "body", "seconds"),
    "remind-every": ("title", "body", "seconds"),
}

DEFAULT_BIG_MIB = 200
EVENT_LIMIT = 100_000
LONGEST_WAIT = 30.0


class BadRequest(Exception):
    """A control request that cannot be honoured; the message goes back to the caller."""


class DevState:
    def __init__(self, update_scenario: str = updates.DEFAULT) -> None:
        if update_scenario not in updates.SCENARIOS:
            raise BadRequest(f"unknown update scenario: {update_scenario}")
        self._initial_update = update_scenario
        self._changed = threading.Condition()
        self._events: deque[dict] = deque(maxlen=EVENT_LIMIT)
        self._last_seq = 0
        self._next_action_id = 1
        self._reset_choices()

    def _reset_choices(self) -> None:
        big = DEFAULT_BIG_MIB if updates.needs_big_package(self._initial_update) else None
        self.update = {"scenario": self._initial_update, "delay_ms": 0, "big_mib": big}
        self.connect = {"scenario": "ok", "token": DEFAULT_TOKEN, "redirect": False}
        self._actions = {page: deque() for page in PAGES}
        self.apt_root: str | None = None
        self.task_redirect: str | None = None

    # Scenarios -----------------------------------------------------------

    def set_update(self, request: dict) -> dict:
        """Validates and applies {"scenario", "delay_ms"?, "big_mib"?}; returns the new choice."""
        scenario = request.get("scenario", self.update["scenario"])
        if scenario not in updates.SCENARIOS:
            raise BadRequest(f"unknown update scenario: {scenario}")
        delay = request.get("delay_ms", 0)
        if not _is_int(delay) or not 0 <= delay <= 600_000:
            raise BadRequest("delay_ms must be an integer from 0 to 600000")
        big = request.get("big_mib")
        if big is not None and (not _is_int(big) or big < 1):
            raise BadRequest("big_mib must be a positive integer")
        with self._changed:
            if big is None and updates.needs_big_package(scenario):
                big = self.update["big_mib"] or DEFAULT_BIG_MIB
            self.update = {"scenario": scenario, "delay_ms": delay, "big_mib": big}
            return dict(self.update)

    def set_connect(self, request: dict) -> dict:
        """Validates and applies {"scenario"?, "token"?, "redirect"?}; returns the new choice."""
        with self._changed:
            choice = dict(self.connect)
            for key, value in request.items():
                if key == "scenario" and value in CONNECT_SCENARIOS:
                    choice[key] = value
                elif key == "token" and isinstance(value, str):
                    choice[key] = value
                elif key == "redirect" and isinstance(value, bool):
                    choice[key] = value
                else:
                    raise BadRequest(f"bad connect setting: {key}={value!r}")
            self.connect = choice
            return dict(choice)

    def set_apt_root(self, request: dict) -> dict:
        """Serves the folder {"root": absolute path} at /apt/ (an apt repository
        that script/release made), or nothing with {"root": null}."""
        root = request.get("root")
        if root is not None and (not isinstance(root, str) or not os.path.isabs(root) or not os.path.isdir(root)):
            raise BadRequest("root must be the absolute path of a folder, or null")
        with self._changed:
            self.apt_root = root
            return {"root": root}

    def set_task_redirect(self, request: dict) -> dict:
        """Applies {"to": an absolute http(s) address, or None}: while set, the
        task page answers 302 to it (an unreachable service, as Nimbra sees it)."""
        target = request.get("to")
        if target is not None and (not isinstance(target, str) or
                                   not target.startswith(("http://", "https://"))):
            raise BadRequest("to must be an absolute http(s) address or null")
        with self._changed:
            self.task_redirect = target
            return {"to": target}

    def choices(self) -> tuple[dict, dict]:
        with self._changed:
            return dict(self.update), dict(self.connect)

    # Actions -------------------------------------------------------------

    def queue_action(self, request: dict) -> dict:
        """Queues {"op", "page"?, ...params} for a page; returns the action with its id."""
        page = request.get("page", "task")
        if page not in PAGES:
            raise BadRequest(f"unknown page: {page}")
        op = request.get("op")
        if op not in ACTION_OPS:
            raise BadRequest(f"unknown op: {op}")
        missing = [p for p in ACTION_OPS[op] if p not in request]
        if missing:
            raise BadRequest(f"op {op} needs: {', '.join(missing)}")
        with self._changed:
            action = dict(request, page=page, id=self._next_action_id)
            self._next_action_id += 1
            self._actions[page].append(action)
            return action

    def next_action(self, page: str) -> dict | None:
        if page not in PAGES:
            raise BadRequest(f"unknown page: {page}")
        with self._changed:
            queue = self._actions[page]
            return queue.popleft() if queue else None

    def pending_actions(self) -> dict:
        with self._changed:
            return {page: len(queue) for page, queue in self._actions.items()}

    # Events --------------------------------------------------------------

    def add_event(self, event: dict) -> int:
        """Appends an event ({"kind": text, ...}) and returns its sequence number."""
        if not isinstance(event.get("kind"), str) or not event["kind"]:
            raise BadRequest("an event needs a non-empty text kind")
        with self._changed:
            self._last_seq += 1
            self._events.append(dict(event, seq=self._last_seq, time=round(time.time(), 3)))
            self._changed.notify_all()
            return self._last_seq

    def events_since(self, since: int, wait: float = 0.0, kind: str | None = None) -> tuple[list[dict], int]:
        """Events after since (optionally of one kind), waiting up to wait seconds for one."""
        deadline = time.monotonic() + min(max(wait, 0.0), LONGEST_WAIT)
        with self._changed:
            while True:
                found = [e for e in self._events if e["seq"] > since and (kind is None or e["kind"] == kind)]
                left = deadline - time.monotonic()
                if found or left <= 0:
                    return found, self._last_seq
                self._changed.wait(left)

    def clear_events(self) -> int:
        """Forgets all events; numbering goes on, so older since values stay valid."""
        with self._changed:
            self._events.clear()
            return self._last_seq

    def reset(self) -> int:
        """Back to the start-up choices, with empty queues and no events."""
        with self._changed:
            self._reset_choices()
            self._events.clear()
            return self._last_seq

    def last_seq(self) -> int:
        with self._changed:
            return self._last_seq


def _is_int(value: object) -> bool:
    return isinstance(value, int) and not isinstance(value, bool)
