"""One program's session in one round: start-up, memory, and for Nimbra the
second start, reminder cards and idle behaviour. Times come from the
stand-in's event log: the server stamps each event when it arrives, on the
same wall clock as the runner's exec time."""

from __future__ import annotations

import os
import select
import subprocess
import time
from dataclasses import dataclass

from . import procs, threads
from .programs import Program

PAGE_LOAD_TIMEOUT = 60.0


@dataclass
class Settings:
    settle_s: float = 3.0        # load -> memory sample
    cards: int = 4               # first card and later ones
    card_open_s: float = 1.0     # card loaded -> memory sample with the card open
    card_closed_s: float = 2.0   # card closed -> memory sample
    idle_settle_s: float = 10.0  # window hidden -> idle window starts
    idle_s: float = 10.0
    hidden_base_s: float = 10.0  # window hidden -> the hidden footprint's first sample
    hidden_s: float = 600.0      # that sample -> the second (--hidden-minutes)


# The process kinds whose PSS and USS are reported one by one (a WebKit program's three).
KIND_FIGURES = {"UI": "ui", "WebKitWebProcess": "web", "WebKitNetworkProcess": "network"}


def _memory_figures(prefix: str, root: int) -> dict:
    memory = procs.tree_memory(root)
    figures = {f"{prefix}pss_mib": round(memory.pss_mib, 2), f"{prefix}uss_mib": round(memory.uss_mib, 2),
               f"{prefix}rss_mib": round(memory.rss_mib, 2), f"{prefix}kinds": memory.kinds}
    if not prefix:
        for kind, short in KIND_FIGURES.items():
            if kind in memory.kinds:
                figures[f"{short}_pss_mib"] = round(memory.kinds[kind]["pss_kib"] / 1024, 2)
                figures[f"{short}_uss_mib"] = round(memory.kinds[kind]["uss_kib"] / 1024, 2)
    footprint = procs.tree_footprint_kib(root)
    if footprint is not None:
        figures[f"{prefix}footprint_mib"] = round(footprint / 1024, 2)
    figures[f"{prefix}foreign_engines"] = procs.foreign_engine_processes(root)
    return figures


def start_and_load(program: Program, service, settings: Settings) -> dict:
    """Starts the program; start-up time to the task page's page-loaded event; memory 3 s later."""
    since = service.last_seq()
    program.start()
    try:
        loaded = service.wait_for_event(lambda e: e.get("page") == "task", kind="page-loaded",
                                        since=since, timeout=PAGE_LOAD_TIMEOUT)
    except TimeoutError as error:
        raise RuntimeError(f"{program.name} did not load the task page: {error}\n{program.log_tail()}")
    figures = {"startup_ms": round((loaded["time"] - program.exec_time) * 1000, 1)}
    sleep_until(loaded["time"] + settings.settle_s)
    figures.update(_memory_figures("", program.pid))
    return figures


def _exec_to_exit(argv: list[str], env: dict, log, timeout: float) -> tuple[int | None, float]:
    """Exit status (None: still running after `timeout`, then killed) and exec -> exit in ms."""
    started = time.time()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    # A process descriptor turns readable the moment the process ends; Popen.wait
    # with a timeout would poll and add up to tens of milliseconds.
    with os.fdopen(os.pidfd_open(process.pid), "rb", buffering=0) as exited:
        ready, _, _ = select.select([exited], [], [], timeout)
        ended = time.time()
    if not ready:
        process.kill()
        process.wait()
        return None, 0.0
    return process.wait(), round((ended - started) * 1000, 1)


def second_start(first: Program, timeout: float = 10.0) -> dict:
    """Exec of a second Nimbra with the same user folders -> its exit, which must be with status 0;
    beside it, what exec -> exit of /bin/true costs the runner."""
    with open(first.home / "second-start.log", "ab") as log:
        status, elapsed = _exec_to_exit(first.argv, first.env, log, timeout)
        _, reference = _exec_to_exit(["/bin/true"], first.env, log, timeout)
    if status != 0:
        outcome = f"did not end within {timeout} s" if status is None else f"ended with status {status}"
        log_text = (first.home / "second-start.log").read_text(errors="replace")[-2000:]
        raise RuntimeError(f"the second Nimbra {outcome}\n{log_text}")
    return {"second_start_ms": elapsed, "exec_true_ms": reference}


def cards(program: Program, service, settings: Settings) -> dict:
    """The page's reminder request -> the card page's load, for each card; memory around the first."""
    figures: dict = {"card_ms": [], "card_fetch_ms": []}
    figures.update(_memory_figures("card_before_", program.pid))
    for index in range(settings.cards):
        since = service.last_seq()
        service.queue_action("remind", title=f"Bench card {index + 1}", body="measured", seconds=0)
        request = service.wait_for_event(lambda e: e.get("marker") == "__nb_notify", kind="marker",
                                         since=since, timeout=20)
        loaded = service.wait_for_event(kind="card-loaded", since=since, timeout=20)
        fetched = service.wait_for_event(kind="card-request", since=since, timeout=1)
        figures["card_ms"].append(round(loaded["time"] * 1000 - request["at"], 1))
        figures["card_fetch_ms"].append(round(fetched["time"] * 1000 - request["at"], 1))
        last = index == settings.cards - 1
        # Every card stays up a moment and the next comes a moment after it
        # closed, as reminders do, rather than in a burst.
        sleep_until(loaded["time"] + settings.card_open_s)
        if index == 0:
            figures.update(_memory_figures("card_open_", program.pid))
        closed_at = _close_card(service)
        sleep_until(closed_at + settings.card_closed_s)
        if index == 0 or last:
            name = "card_closed_" if index == 0 else "card_closed_last_"
            figures.update(_memory_figures(name, program.pid))
    return figures


def _close_card(service) -> float:
    since = service.last_seq()
    service.queue_action("click", page="card", selector="#close")
    marker = service.wait_for_event(lambda e: e.get("marker") == "__nb_card_close", kind="card-marker",
                                    since=since, timeout=20)
    return marker["time"]


def install(program: Program, service, big_mib: int) -> dict:
    """The page's install request for the big package: Nimbra's peak RSS (VmHWM of the UI process,
    polled until the page hears the outcome or Nimbra ends) against its RSS before."""
    service.set_update_scenario("big", big_mib=big_mib)
    before = procs.status_value(program.pid, "VmRSS") or 0
    since = service.last_seq()
    service.queue_action("click", selector="#install-update")
    peak = before
    outcome = None
    deadline = time.monotonic() + 300
    while outcome is None and program.alive() and time.monotonic() < deadline:
        peak = max(peak, procs.status_value(program.pid, "VmHWM") or 0)
        found = service.events(since, kind="update-callback")
        outcome = found[0] if found else None
        time.sleep(0.01)
    if outcome is None and program.alive():
        raise RuntimeError("the page heard nothing about its install request within 300 s")
    figures = {"install_peak_rss_mib": round(peak / 1024, 1), "install_growth_mib": round((peak - before) / 1024, 1)}
    if outcome is not None and outcome["name"] == "nbUpdateError":
        figures["install_error"] = outcome["args"][0]
    return figures


def idle(program: Program, service, settings: Settings, hide, census: bool) -> dict:
    """CPU time and wake-ups (context switches) of each thread of the UI process over the idle
    window, with the main window hidden and the page idle: its action polling stopped, so it
    takes no more actions. The main thread runs the event loop that GTK and WebKit share with
    the program; other threads are the program's own when its code started them (census)."""
    hide()
    service.run_action("stop-polling")
    time.sleep(settings.idle_settle_s)
    tree_before = {pid: procs.threads(pid) for pid in procs.process_tree(program.pid)}
    before = tree_before.get(program.pid, {})
    time.sleep(settings.idle_s)
    after = procs.threads(program.pid)
    tree_cpu = 0
    for pid, samples in tree_before.items():
        now = procs.threads(pid)
        tree_cpu += sum(now[t].cpu_ticks - s.cpu_ticks for t, s in samples.items() if t in now)
    owners = threads.census(program.pid) if census else {}
    per_thread = []
    for tid, sample in sorted(after.items()):
        start = before.get(tid)
        owner = "main" if tid == program.pid else owners.get(tid, "library")
        per_thread.append({
            "tid": tid, "name": sample.name, "owner": owner,
            "cpu_ms": _ticks_ms(sample.cpu_ticks - (start.cpu_ticks if start else 0)),
            "wakeups": sample.switches - (start.switches if start else 0),
            "new": start is None})

    def total(key: str, owner: str | None = None) -> float:
        return sum(t[key] for t in per_thread if owner is None or t["owner"] == owner)

    return {
        "idle_main_wakeups": total("wakeups", "main"), "idle_main_cpu_ms": total("cpu_ms", "main"),
        "idle_own_wakeups": total("wakeups", "own"), "idle_own_cpu_ms": total("cpu_ms", "own"),
        "idle_ui_wakeups": total("wakeups"), "idle_ui_cpu_ms": total("cpu_ms"),
        "idle_tree_cpu_ms": _ticks_ms(tree_cpu),
        "idle_threads": per_thread,
        "idle_census": bool(owners) or not census,
    }


def hide_with_ticks(program: Program, service, settings: Settings, hide) -> float:
    """Hides the main window with the page's timers ticking (10 a second, a report each second,
    as a page's reminders and clocks would run) and its action polling stopped, so that the
    page takes no more actions and another program can be driven meanwhile; returns when the
    first footprint sample is due (`hidden_base_s` after hiding)."""
    hide()
    service.run_action("start-ticks")
    service.run_action("stop-polling")
    return time.time() + settings.hidden_base_s


def hidden_footprint(program: Program) -> float | None:
    """The tree's footprint now (MiB), for the hidden-window growth."""
    footprint = procs.tree_footprint_kib(program.pid)
    return None if footprint is None else round(footprint / 1024, 2)


def tree_cpu_s(program: Program) -> float:
    """CPU seconds (utime + stime) that the tree's processes now running have used so far."""
    ticks = sum(sample.cpu_ticks for pid in procs.process_tree(program.pid)
                for sample in procs.threads(pid).values())
    return ticks / procs.CLOCK_TICKS


def cpu_per_hour(before: float, after: float, seconds: float) -> float:
    """CPU seconds an hour, from the CPU seconds used over `seconds` of wall time."""
    return round((after - before) * 3600 / seconds, 1)


def _ticks_ms(ticks: int) -> float:
    return round(ticks * 1000 / procs.CLOCK_TICKS, 1)


def sleep_until(wall_time: float) -> None:
    delay = wall_time - time.time()
    if delay > 0:
        time.sleep(delay)


def window_states(program: Program) -> list[str]:
    """The ICCCM state (Normal, Iconic, Withdrawn) of each of the program's top-level windows that
    the window manager knows: a window hidden into the tray is withdrawn, a minimised one iconic."""
    found = subprocess.run(["xdotool", "search", "--pid", str(program.pid), "--name", ""], env=program.env,
                           capture_output=True, text=True, timeout=10).stdout.split()
    states = []
    for window in found:
        text = subprocess.run(["xprop", "-id", window, "WM_STATE"], env=program.env, capture_output=True,
                              text=True, timeout=10).stdout
        for line in text.splitlines():
            if "window state:" in line:
                states.append(line.split(":", 1)[1].strip())
    return sorted(states)


def hidden_page_state(service, since: int) -> dict:
    """What the page of a freshly hidden window reports: its visibility and how many of its
    100 ms counts each second held (10 when its timers are not throttled). Only the reports
    of the program just hidden count: its own count of reports starts again at 1, those of a
    program hidden earlier are further on."""
    reports = [e for e in service.events(since, kind="tick") if e.get("n", 0) <= 8]
    return {"hidden_visibility": sorted({e.get("visibility") for e in reports}),
            "hidden_ticks_per_s": [e.get("ticks") for e in reports]}


def hidden_end_state(service, ticks_from: dict, window_s: float = 20.0) -> dict:
    """The same at the end of the hidden wait, over its last `window_s`: each report goes to the
    program whose ticks started nearest to the report's time less its count of seconds."""
    now = time.time()
    reports = [e for e in service.events(0, kind="tick") if e["time"] >= now - window_s]
    found: dict = {name: [] for name in ticks_from}
    for event in reports:
        origin = event["time"] - event.get("n", 0)
        name = min(ticks_from, key=lambda n: abs(ticks_from[n] - origin))
        found[name].append(event)
    return {name: {"end_visibility": sorted({e.get("visibility") for e in events}),
                   "end_ticks_per_s": sorted({e.get("ticks") for e in events})}
            for name, events in found.items()}
