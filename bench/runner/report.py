"""From the rounds' raw figures to one table: min / median / max per figure
and program, the same-round ratios, and the targets, as JSON and Markdown."""

from __future__ import annotations

import json
import statistics
from dataclasses import dataclass
from pathlib import Path
from typing import Callable


@dataclass(frozen=True)
class Figure:
    key: str            # name in a session's figures
    label: str
    unit: str


FIGURES = [
    Figure("startup_ms", "Start-up: exec -> task page loaded", "ms"),
    Figure("pss_mib", "PSS, whole process tree, 3 s after load", "MiB"),
    Figure("uss_mib", "USS (private pages), whole process tree, 3 s after load", "MiB"),
    Figure("ui_pss_mib", "PSS of the UI process, 3 s after load", "MiB"),
    Figure("ui_uss_mib", "USS of the UI process, 3 s after load", "MiB"),
    Figure("web_pss_mib", "PSS of the web process(es), 3 s after load", "MiB"),
    Figure("web_uss_mib", "USS of the web process(es), 3 s after load", "MiB"),
    Figure("network_pss_mib", "PSS of the network process, 3 s after load", "MiB"),
    Figure("network_uss_mib", "USS of the network process, 3 s after load", "MiB"),
    Figure("rss_mib", "RSS, whole process tree, 3 s after load", "MiB"),
    Figure("footprint_mib", "Footprint (shared pages once), whole tree, 3 s after load", "MiB"),
    Figure("second_start_ms", "Second start: exec -> exit 0", "ms"),
    Figure("exec_true_ms", "For reference: exec of /bin/true -> exit, as the runner times it", "ms"),
    Figure("card_first_ms", "Card: reminder request -> card loaded, first card", "ms"),
    Figure("card_later_ms", "Card: reminder request -> card loaded, later cards", "ms"),
    Figure("card_fetch_first_ms", "Card: reminder request -> card page requested, first card", "ms"),
    Figure("card_fetch_later_ms", "Card: reminder request -> card page requested, later cards", "ms"),
    Figure("card_before_pss_mib", "PSS before the first card", "MiB"),
    Figure("card_open_pss_mib", "PSS with the first card open", "MiB"),
    Figure("card_closed_delta_mib", "PSS 2 s after the first card closed, minus before", "MiB"),
    Figure("card_closed_last_delta_mib", "PSS 2 s after the last card closed, minus before", "MiB"),
    Figure("card_closed_footprint_delta_mib", "Footprint 2 s after the first card closed, minus before", "MiB"),
    Figure("card_closed_last_footprint_delta_mib", "Footprint 2 s after the last card closed, minus before", "MiB"),
    Figure("idle_own_wakeups", "Idle 10 s: wake-ups of the program's own threads besides main", "count"),
    Figure("idle_own_cpu_ms", "Idle 10 s: CPU time of the program's own threads besides main", "ms"),
    Figure("idle_main_wakeups", "Idle 10 s: wake-ups of the main thread (event loop shared with GTK, WebKit)",
           "count"),
    Figure("idle_main_extra_wakeups", "Idle 10 s: main-thread wake-ups beyond the bare window's", "count"),
    Figure("idle_main_cpu_ms", "Idle 10 s: CPU time of the main thread", "ms"),
    Figure("idle_ui_wakeups", "Idle 10 s: wake-ups of all threads of the UI process", "count"),
    Figure("idle_ui_extra_wakeups", "Idle 10 s: UI-process wake-ups beyond the bare window's", "count"),
    Figure("idle_ui_cpu_ms", "Idle 10 s: CPU time of the UI process", "ms"),
    Figure("idle_tree_cpu_ms", "Idle 10 s: CPU time of the whole process tree", "ms"),
    Figure("hidden_base_footprint_mib", "Hidden: footprint at the first sample after hiding, timers ticking", "MiB"),
    Figure("hidden_footprint_mib", "Hidden: footprint at the end of the hidden time", "MiB"),
    Figure("hidden_growth_mib", "Hidden: footprint growth over the hidden time", "MiB"),
    Figure("hidden_cpu_s_per_hour", "Hidden: CPU time of the whole tree, timers ticking, scaled to an hour",
           "s/h"),
    Figure("update_ed_total_ms", "Update \"ED\": download + verification", "ms"),
    Figure("update_ed_download_ms", "Update \"ED\": download alone", "ms"),
    Figure("update_ed_verify_ms", "Update \"ED\": verification after the download", "ms"),
    Figure("update_legacy_total_ms", "Update \"Ed\": download + verification", "ms"),
    Figure("update_legacy_verify_ms", "Update \"Ed\": verification", "ms"),
    Figure("link_update_ed_total_ms", "Update \"ED\" over a 1 Gbit/s link: download + verification", "ms"),
    Figure("link_update_ed_download_ms", "Update \"ED\" over a 1 Gbit/s link: download alone", "ms"),
    Figure("update_peak_rss_mib", "Update: peak RSS of the downloading process", "MiB"),
    Figure("install_peak_rss_mib", "Install through the page: peak RSS of Nimbra", "MiB"),
    Figure("install_growth_mib", "Install through the page: peak RSS minus RSS before", "MiB"),
]


@dataclass(frozen=True)
class Ratio:
    name: str
    numerator: tuple[str, str]      # (program, figure key)
    denominator: tuple[str, str]
    target: float | None = None
    at_least: bool = False          # target is a floor rather than a ceiling


RATIOS = [
    Ratio("Start-up, Nimbra / bare window", ("nimbra", "startup_ms"), ("bare", "startup_ms"), 1.00),
    Ratio("Start-up, Nimbra / Chromium", ("nimbra", "startup_ms"), ("chromium", "startup_ms"), 0.65),
    Ratio("PSS, Nimbra / bare window", ("nimbra", "pss_mib"), ("bare", "pss_mib"), 0.99),
    Ratio("USS, Nimbra / bare window", ("nimbra", "uss_mib"), ("bare", "uss_mib")),
    Ratio("USS of the UI process, Nimbra / bare window", ("nimbra", "ui_uss_mib"), ("bare", "ui_uss_mib")),
    Ratio("USS of the web process, Nimbra / bare window", ("nimbra", "web_uss_mib"), ("bare", "web_uss_mib")),
    Ratio("PSS, Nimbra / Chromium", ("nimbra", "pss_mib"), ("chromium", "pss_mib")),
    Ratio("RSS, Nimbra / bare window", ("nimbra", "rss_mib"), ("bare", "rss_mib")),
    Ratio("Footprint, Nimbra / bare window", ("nimbra", "footprint_mib"), ("bare", "footprint_mib"), 1.00),
    Ratio("\"ED\" download + verification, Nimbra / curl download then minisign -V",
          ("nimbra", "update_ed_total_ms"), ("curl+minisign", "update_ed_total_ms"), 1.0),
    Ratio("\"ED\" download + verification, Nimbra / curl download alone", ("nimbra", "update_ed_total_ms"),
          ("curl+minisign", "update_ed_download_ms")),
    Ratio("\"ED\" download + verification over a 1 Gbit/s link, Nimbra / curl download",
          ("nimbra", "link_update_ed_total_ms"), ("curl+minisign", "link_update_ed_download_ms"), 1.05),
    Ratio("\"Ed\" verification, minisign -V / Nimbra (speed-up)", ("curl+minisign", "update_legacy_verify_ms"),
          ("nimbra", "update_legacy_verify_ms"), 3.0, at_least=True),
    Ratio("Update peak RSS / package size", ("nimbra", "update_peak_rss_mib"), ("package", "size_mib"), 1.1),
    Ratio("Install peak RSS growth / package size", ("nimbra", "install_growth_mib"), ("package", "size_mib"), 1.1),
]


@dataclass(frozen=True)
class Limit:
    name: str
    program: str
    key: str
    ceiling: float
    pick: Callable[[list[float]], float]
    how: str


LIMITS = [
    Limit("Card up, first card (median)", "nimbra", "card_first_ms", 150, statistics.median, "median"),
    Limit("Card up, later cards (median)", "nimbra", "card_later_ms", 150, statistics.median, "median"),
    Limit("PSS within 5 MiB of before once the first card closed", "nimbra", "card_closed_delta_mib", 5,
          statistics.median, "median"),
    Limit("PSS within 5 MiB of before once the last card closed", "nimbra", "card_closed_last_delta_mib", 5,
          statistics.median, "median"),
    Limit("Footprint within 5 MiB of before once the first card closed", "nimbra",
          "card_closed_footprint_delta_mib", 5, statistics.median, "median"),
    Limit("Footprint within 5 MiB of before once the last card closed", "nimbra",
          "card_closed_last_footprint_delta_mib", 5, statistics.median, "median"),
    Limit("Hidden: footprint growth within 2 MiB", "nimbra", "hidden_growth_mib", 2, statistics.median, "median"),
    Limit("Second start (median)", "nimbra", "second_start_ms", 50, statistics.median, "median"),
    Limit("Idle: no wake-ups of Nimbra's own threads besides main (max)", "nimbra", "idle_own_wakeups", 0, max,
          "max"),
    Limit("Idle: no main-thread wake-ups beyond the bare window's (median)", "nimbra", "idle_main_extra_wakeups",
          0, statistics.median, "median"),
    Limit("Idle: UI-process wake-ups beyond the bare window's (median)", "nimbra", "idle_ui_extra_wakeups",
          0, statistics.median, "median"),
]


def _spread(values: list[float]) -> dict:
    return {"n": len(values), "min": round(min(values), 3), "median": round(statistics.median(values), 3),
            "max": round(max(values), 3)}


def values_of(rounds: list[dict], program: str, key: str) -> list[float]:
    """The figure from every round in which the program produced it (lists are flattened)."""
    found: list[float] = []
    for round_ in rounds:
        value = round_.get(program, {}).get(key)
        if isinstance(value, list):
            found.extend(value)
        elif isinstance(value, (int, float)):
            found.append(value)
    return found


def summarise(rounds: list[dict], meta: dict) -> dict:
    programs = sorted({p for r in rounds for p in r}, key=["nimbra", "bare", "chromium", "curl+minisign",
                                                            "package"].index)
    table = []
    for figure in FIGURES:
        for program in programs:
            values = values_of(rounds, program, figure.key)
            if values:
                table.append(dict(figure=figure.key, label=figure.label, unit=figure.unit, program=program,
                                  **_spread(values)))
    ratios = []
    for ratio in RATIOS:
        per_round = []
        for round_ in rounds:
            top = round_.get(ratio.numerator[0], {}).get(ratio.numerator[1])
            bottom = round_.get(ratio.denominator[0], {}).get(ratio.denominator[1])
            if isinstance(top, (int, float)) and isinstance(bottom, (int, float)) and bottom:
                per_round.append(top / bottom)
        if not per_round:
            continue
        entry = dict(name=ratio.name, **_spread(per_round))
        if ratio.target is not None:
            entry["target"] = (">= " if ratio.at_least else "<= ") + f"{ratio.target:g}"
            median = statistics.median(per_round)
            entry["met"] = median >= ratio.target if ratio.at_least else median <= ratio.target
        ratios.append(entry)
    limits = []
    for limit in LIMITS:
        values = values_of(rounds, limit.program, limit.key)
        if values:
            value = limit.pick(values)
            limits.append(dict(name=limit.name, value=round(value, 3), how=limit.how,
                               target=f"<= {limit.ceiling:g}", met=value <= limit.ceiling))
    return {"meta": meta, "figures": table, "ratios": ratios, "limits": limits}


def markdown(summary: dict) -> str:
    meta = summary["meta"]
    lines = [f"# Benchmark results ({meta['when']})", "",
             f"{meta['rounds']} rounds{' (smoke)' if meta.get('smoke') else ''}, programs interleaved with "
             f"rotating order; load average {meta['load_before']} before, {meta['load_after']} after; "
             f"{meta['machine']}.", ""]
    for note in meta.get("notes", []):
        lines.append(f"- {note}")
    if meta.get("notes"):
        lines.append("")
    lines += ["| Figure | Program | Unit | n | min | median | max |", "|---|---|---|---|---|---|---|"]
    for row in summary["figures"]:
        lines.append(f"| {row['label']} | {row['program']} | {row['unit']} | {row['n']} | {row['min']:g} | "
                     f"{row['median']:g} | {row['max']:g} |")
    lines += ["", "| Ratio (same round) | n | min | median | max | target | met |", "|---|---|---|---|---|---|---|"]
    for row in summary["ratios"]:
        met = "" if "met" not in row else ("yes" if row["met"] else "**no**")
        lines.append(f"| {row['name']} | {row['n']} | {row['min']:.3f} | {row['median']:.3f} | {row['max']:.3f} | "
                     f"{row.get('target', '')} | {met} |")
    lines += ["", "| Target | value | target | met |", "|---|---|---|---|"]
    for row in summary["limits"]:
        lines.append(f"| {row['name']} | {row['value']:g} ({row['how']}) | {row['target']} | "
                     f"{'yes' if row['met'] else '**no**'} |")
    kinds = meta.get("process_kinds")
    if kinds:
        lines += ["", "Process kinds 3 s after load (last round): count, PSS/USS/RSS MiB", ""]
        for program, entries in kinds.items():
            parts = [f"{kind} ×{v['count']} {v['pss_kib'] / 1024:.1f}/{v.get('uss_kib', 0) / 1024:.1f}/"
                     f"{v['rss_kib'] / 1024:.1f}"
                     for kind, v in entries.items()]
            lines.append(f"- {program}: " + "; ".join(parts))
    hidden = meta.get("hidden_states")
    if hidden:
        lines += ["", "Hidden window (one session each): page visibility and counts a second just after hiding "
                  "and at the end, window states (ICCCM; none listed: withdrawn, as hidden into a tray), and "
                  "the mappings whose resident (private) KiB moved by 64 KiB or more over the hidden time", ""]
        for program, state in hidden.items():
            lines.append(f"- {program}: page {state.get('hidden_visibility')} {state.get('hidden_ticks_per_s')} "
                         f"→ {state.get('end_visibility')} {state.get('end_ticks_per_s')}; windows "
                         f"{state.get('hidden_window_states')}")
            for moved in state.get("hidden_growth_census", []):
                lines.append(f"  - {moved['mapping']}: {moved['rss_kib']:+d} ({moved['private_kib']:+d})")
    idle = meta.get("idle_threads")
    if idle:
        lines += ["", "Threads of Nimbra's UI process over the idle window (one round): owner, CPU ms, wake-ups", ""]
        for t in idle:
            lines.append(f"- {t['name']} ({t['owner']}): {t['cpu_ms']:g} ms, {t['wakeups']} wake-ups")
    return "\n".join(lines) + "\n"


def write(summary: dict, rounds: list[dict], folder: Path, stem: str) -> tuple[Path, Path]:
    folder.mkdir(parents=True, exist_ok=True)
    json_path, md_path = folder / f"{stem}.json", folder / f"{stem}.md"
    json_path.write_text(json.dumps(dict(summary, rounds=rounds), indent=1) + "\n")
    md_path.write_text(markdown(summary))
    return json_path, md_path
