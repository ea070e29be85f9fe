"""The rounds: every program once per round, in an order that rotates from
round to round, so that drift in the machine's load touches all alike."""

from __future__ import annotations

import os
import signal
import time
import statistics
from dataclasses import dataclass, field
from pathlib import Path

from . import measure, procs, programs, updates


@dataclass
class Plan:
    nimbra: Path
    bare: Path
    fetch: Path | None          # None: no update measurement
    chromium: bool
    second_start: bool
    settings: measure.Settings
    big_mib: int
    rounds: int
    warm_up: bool
    link: bool = False          # the update also over a rate-limited link
    hidden: bool = True         # the hidden-window growth after the rounds
    notes: list[str] = field(default_factory=list)


def rotated(items: list, by: int) -> list:
    by %= len(items)
    return items[by:] + items[:by]


def run_session(name: str, plan: Plan, desktop: programs.Desktop, service) -> dict:
    url = service.http_origin + "/task"
    program = {"nimbra": lambda: programs.nimbra(plan.nimbra, desktop),
               "bare": lambda: programs.bare_window(plan.bare, url, desktop),
               "chromium": lambda: programs.chromium(url, desktop)}[name]()
    try:
        figures = measure.start_and_load(program, service, plan.settings)
        if name == "nimbra":
            if plan.second_start:
                figures.update(measure.second_start(program))
            figures.update(_card_figures(measure.cards(program, service, plan.settings)))
            if plan.fetch:
                figures.update(_install_figures(measure.install(program, service, plan.big_mib), plan))
                if not program.alive():
                    return figures
            hide = lambda: service.run_action("click", selector="#win-close")  # noqa: E731
            figures.update(measure.idle(program, service, plan.settings, hide, census=True))
        elif name == "bare":
            # The bare window hides itself on SIGUSR1, as Nimbra hides its main window.
            hide = lambda: os.kill(program.pid, signal.SIGUSR1)  # noqa: E731
            figures.update(measure.idle(program, service, plan.settings, hide, census=False))
        return figures
    finally:
        program.stop()
        program.discard()


# The bench build records the Debian installer kind, so that its updater
# goes as far as an installed copy's; the big package is a Windows executable,
# which a Linux copy refuses once it is downloaded and verified: up to there
# the install is measured, and nothing is installed.
INSTALL_REFUSED = "invalid updater binary format"


def _install_figures(installed: dict, plan: Plan) -> dict:
    error = installed.pop("install_error", None)
    if error is None:
        return installed
    if error != INSTALL_REFUSED:
        raise RuntimeError(f"the install through the page failed: {error}")
    note = (f"Install through the page: the big package is a Windows executable, so Nimbra downloads and verifies "
            f"the package and then answers nbUpdateError(\"{INSTALL_REFUSED}\"); the peak is that of the "
            "download and verification.")
    if note not in plan.notes:
        plan.notes.append(note)
    return installed


def _card_figures(raw: dict) -> dict:
    times, fetches = raw.pop("card_ms"), raw.pop("card_fetch_ms")
    raw["card_first_ms"], raw["card_later_ms"] = times[0], times[1:]
    raw["card_fetch_first_ms"], raw["card_fetch_later_ms"] = fetches[0], fetches[1:]
    before = raw["card_before_pss_mib"]
    raw["card_closed_delta_mib"] = round(raw["card_closed_pss_mib"] - before, 2)
    if "card_closed_last_pss_mib" in raw:
        raw["card_closed_last_delta_mib"] = round(raw["card_closed_last_pss_mib"] - before, 2)
    for after, key in (("card_closed_footprint_mib", "card_closed_footprint_delta_mib"),
                       ("card_closed_last_footprint_mib", "card_closed_last_footprint_delta_mib")):
        if "card_before_footprint_mib" in raw and after in raw:
            raw[key] = round(raw[after] - raw["card_before_footprint_mib"], 2)
    return raw


def run_update(name: str, plan: Plan, package: updates.Package, service) -> dict:
    if name == "nimbra":
        return updates.nimbra(plan.fetch, package, service)
    return updates.curl_and_minisign(package, service)


def run_all(plan: Plan, desktop: programs.Desktop, service, say) -> list[dict]:
    names = ["nimbra", "bare"] + (["chromium"] if plan.chromium else [])
    package = updates.prepare(service, plan.big_mib) if plan.fetch else None
    results: list[dict] = []
    first = 0 if plan.warm_up else 1
    for number in range(first, plan.rounds + 1):
        counted = number > 0
        label = f"round {number}/{plan.rounds}" if counted else "warm-up round (not counted)"
        round_: dict = {}
        for name in rotated(names, number):
            service.reset()
            round_[name] = run_session(name, plan, desktop, service)
            say(f"{label}: {name} {_brief(round_[name])}")
        # The main thread's event loop is GTK's and WebKit's too: what counts is what Nimbra
        # adds to the bare window's under the same conditions.
        if "idle_main_wakeups" in round_["nimbra"]:
            round_["nimbra"]["idle_main_extra_wakeups"] = (round_["nimbra"]["idle_main_wakeups"]
                                                           - round_["bare"]["idle_main_wakeups"])
            round_["nimbra"]["idle_ui_extra_wakeups"] = (round_["nimbra"]["idle_ui_wakeups"]
                                                         - round_["bare"]["idle_ui_wakeups"])
        if package:
            for name in rotated(["nimbra", "curl+minisign"], number):
                round_.setdefault(name, {}).update(run_update(name, plan, package, service))
            if plan.link:
                for side, figures in updates.over_link(plan.fetch, plan.big_mib,
                                                       rotated(["nimbra", "curl"], number)).items():
                    round_[side].update(figures)
            round_["package"] = {"size_mib": round(package.size_mib, 2)}
            say(f"{label}: update {_brief(round_['nimbra'], 'update_')} | curl+minisign "
                f"{_brief(round_['curl+minisign'], 'update_')}")
        if counted:
            results.append(round_)
    if plan.hidden and results:
        for name, figures in run_hidden(plan, desktop, service, say).items():
            results[-1][name].update(figures)
    return results


def run_hidden(plan: Plan, desktop: programs.Desktop, service, say) -> dict:
    """The hidden window, all day: Nimbra, the bare window and Chromium (with the background
    switches Nimbra gives WebView2) each hidden with the page's timers ticking; footprint and the
    tree's CPU time `hidden_base_s` after hiding and `hidden_s` later, the CPU time scaled to an
    hour. They wait side by side (the footprint counts a tree's own pages, whatever else runs),
    so the long wait is paid once; each is driven alone while its page still takes actions.
    Chromium has no footprint figure (its tree is another program's kind) and no tray: hidden
    is minimised."""
    url = service.http_origin + "/task"
    started: dict = {}
    figures: dict = {}
    censuses: dict = {}
    ticks_from: dict = {}
    hides = {
        "nimbra": lambda program: service.run_action("click", selector="#win-close"),
        "bare": lambda program: os.kill(program.pid, signal.SIGUSR1),
        "chromium": programs.minimise_windows,
    }
    makers = {
        "nimbra": lambda: programs.nimbra(plan.nimbra, desktop),
        "bare": lambda: programs.bare_window(plan.bare, url, desktop),
        "chromium": lambda: programs.chromium_in_background(url, desktop),
    }
    try:
        for name in ["nimbra", "bare"] + (["chromium"] if plan.chromium else []):
            service.reset()
            program = makers[name]()
            started[name] = program
            measure.start_and_load(program, service, plan.settings)
            since = service.last_seq()
            due = measure.hide_with_ticks(program, service, plan.settings, lambda p=program, n=name: hides[n](p))
            ticks_from[name] = time.time()
            measure.sleep_until(due)
            figures[name] = {"due": due, "cpu_s": measure.tree_cpu_s(program)}
            figures[name].update(measure.hidden_page_state(service, since))
            figures[name]["hidden_window_states"] = measure.window_states(program)
            say(f"hidden: {name} page {figures[name]['hidden_visibility']}, ticks a second "
                f"{figures[name]['hidden_ticks_per_s']}, windows {figures[name]['hidden_window_states']}")
            if name != "chromium":
                figures[name]["hidden_base_footprint_mib"] = measure.hidden_footprint(program)
                censuses[name] = procs.mapping_census(program.pid)
        for name, program in started.items():
            measure.sleep_until(figures[name].pop("due") + plan.settings.hidden_s)
            cpu = measure.cpu_per_hour(figures[name].pop("cpu_s"), measure.tree_cpu_s(program),
                                       plan.settings.hidden_s)
            figures[name]["hidden_cpu_s_per_hour"] = cpu
            say(f"hidden {plan.settings.hidden_s:g} s: {name} {cpu} CPU-s an hour")
            if name == "chromium":
                continue
            after = measure.hidden_footprint(program)
            figures[name]["hidden_growth_census"] = procs.census_growth(censuses[name],
                                                                        procs.mapping_census(program.pid))
            base = figures[name]["hidden_base_footprint_mib"]
            figures[name]["hidden_footprint_mib"] = after
            if after is not None and base is not None:
                figures[name]["hidden_growth_mib"] = round(after - base, 2)
            say(f"hidden {plan.settings.hidden_s:g} s: {name} footprint {base} -> {after} MiB")
        for name, state in measure.hidden_end_state(service, ticks_from).items():
            figures[name].update(state)
            say(f"hidden, at the end: {name} {state}")
    finally:
        for program in started.values():
            program.stop()
            program.discard()
    return figures


BRIEF = ("startup_ms", "pss_mib", "footprint_mib", "second_start_ms", "card_first_ms", "card_later_ms",
         "install_growth_mib", "idle_own_wakeups", "idle_main_wakeups", "update_ed_total_ms",
         "update_ed_download_ms", "update_legacy_verify_ms")


def _brief(figures: dict, prefix: str = "") -> str:
    """The main figures of a session, for the progress lines."""
    shown = []
    for key in BRIEF:
        if key.startswith(prefix) and key in figures and (prefix or not key.startswith("update_")):
            value = figures[key]
            if isinstance(value, list):
                value = statistics.median(value) if value else "-"
            shown.append(f"{key}={value}")
    return " ".join(shown)
