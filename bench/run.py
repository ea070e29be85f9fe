"""Runs the benchmarks under a virtual display and writes the results.

script/bench sets up and builds, then calls this. Direct use:

    python3 bench/run.py [--rounds N] [--smoke] [--out bench/results] [--no-chromium]
"""

from __future__ import annotations

import argparse
import os
import platform
import shutil
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "devservice"))

from client import DevService  # noqa: E402
from runner import measure, programs, report, rounds, updates  # noqa: E402

# The bench build's service origin (CMakePresets.json, preset "bench").
HTTP_PORT = 47831  # HTTPS on the next
BUILD = ROOT / "build" / "bench"


def arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=10, help="counted rounds (default 10)")
    parser.add_argument("--smoke", action="store_true",
                        help="one short round on small inputs; checks only that every figure came out")
    parser.add_argument("--out", type=Path, help="folder for the JSON and Markdown results "
                        "(default bench/results, for a smoke run build/bench-smoke)")
    parser.add_argument("--no-chromium", action="store_true", help="leave Chromium out")
    parser.add_argument("--skip", action="append", default=[], choices=["second-start", "updates", "hidden"],
                        help="leave a measurement out (for investigations; may be repeated)")
    parser.add_argument("--hidden-minutes", type=float, default=10.0,
                        help="how long the windows stay hidden for the hidden-window growth (default 10; "
                        "shorter for trials)")
    parser.add_argument("--big-mib", type=int, default=200, help="size of the update package (default 200)")
    parser.add_argument("--port", type=int, default=HTTP_PORT,
                        help=f"the stand-in's HTTP port, HTTPS on the next (default {HTTP_PORT}); another "
                        "needs a Nimbra built with that service origin")
    parser.add_argument("--nimbra", type=Path, default=BUILD / "nimbra")
    parser.add_argument("--bare", type=Path, default=BUILD / "bench" / "bare_window")
    parser.add_argument("--fetch", type=Path, default=BUILD / "bench" / "update_fetch")
    return parser.parse_args()


def make_plan(args: argparse.Namespace) -> rounds.Plan:
    settings = measure.Settings(hidden_s=args.hidden_minutes * 60)
    plan = rounds.Plan(nimbra=args.nimbra, bare=args.bare,
                       fetch=None if "updates" in args.skip else args.fetch, chromium=not args.no_chromium,
                       second_start="second-start" not in args.skip, settings=settings, big_mib=args.big_mib, rounds=args.rounds,
                       warm_up=True, hidden="hidden" not in args.skip)
    if args.smoke:
        plan.rounds, plan.warm_up, plan.big_mib = 1, False, min(args.big_mib, 8)
        settings.settle_s, settings.cards, settings.card_open_s, settings.card_closed_s = 1.0, 2, 0.3, 0.5
        settings.idle_settle_s, settings.idle_s = 0.5, 1.0
        settings.hidden_base_s, settings.hidden_s = 1.0, 2.0
    if plan.hidden:
        plan.notes.append(f"Hidden window: one session each after the rounds, hidden for "
                          f"{settings.hidden_s:g} s after the first sample ({settings.hidden_base_s:g} s "
                          "after hiding), the page's timers ticking; the CPU time over those seconds is "
                          "scaled to an hour. Chromium runs with the three background switches and is "
                          "minimised, as it has no tray.")
    if plan.fetch and not args.smoke:
        why_not = updates.link_available()
        plan.link = why_not is None
        if why_not:
            plan.notes.append(f"The update over a {updates.LINK_RATE} link was left out: {why_not}.")
    if plan.chromium and not programs.chromium_available():
        plan.chromium = False
        plan.notes.append(f"Chromium column skipped: {programs.CHROMIUM} is not installed "
                          "(script/bench installs the chromium package).")
    return plan


def load() -> str:
    return " ".join(f"{x:.2f}" for x in os.getloadavg())


def main() -> int:
    args = arguments()
    plan = make_plan(args)
    for path in (plan.nimbra, plan.bare, plan.fetch):
        if path is not None and not path.is_file():
            print(f"bench: {path} is missing; build the bench preset first (script/bench does)", file=sys.stderr)
            return 2
    out = args.out or (ROOT / "build" / "bench-smoke" if args.smoke else ROOT / "bench" / "results")
    work = Path(tempfile.mkdtemp(prefix="nimbra-bench-"))
    meta = {"when": time.strftime("%Y-%m-%d %H:%M %Z"), "rounds": plan.rounds, "smoke": args.smoke,
            "load_before": load(), "machine": f"{os.cpu_count()} CPUs, {platform.platform()}",
            "big_mib": plan.big_mib, "settings": vars(plan.settings)}
    try:
        with programs.desktop_with_tray(work) as desktop:
            service = DevService(http_port=args.port, https_port=args.port + 1, log_path=work / "service.log").start()
            try:
                results = rounds.run_all(plan, desktop, service, lambda text: print(text, flush=True))
            finally:
                service.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    meta["load_after"] = load()
    disturbed = sum(1 for r in results for figures in r.values() for key, value in figures.items()
                    if key.endswith("foreign_engines") and value)
    if disturbed:
        plan.notes.append(f"{disturbed} memory samples were taken while web-engine processes of other programs "
                          "ran on the machine; they share libraries with the measured tree and lower its PSS. "
                          "The footprint figures do not depend on them.")
    if any(not r["nimbra"].get("idle_census", True) for r in results):
        plan.notes.append("No thread census (gdb missing or refused): Nimbra's threads besides main were "
                          "counted as library threads, so its own-thread figures are not meaningful.")
    meta["notes"] = plan.notes
    meta["process_kinds"] = {name: figures["kinds"] for name, figures in results[-1].items() if "kinds" in figures}
    meta["idle_threads"] = results[-1]["nimbra"]["idle_threads"]
    meta["hidden_states"] = {name: {key: value for key, value in figures.items()
                                    if key.startswith(("hidden_visibility", "hidden_ticks", "end_", "hidden_window",
                                                       "hidden_growth_census"))}
                             for name, figures in results[-1].items() if "hidden_visibility" in figures}
    summary = report.summarise(results, meta)
    json_path, md_path = report.write(summary, results, out, "smoke" if args.smoke else "latest")
    print(report.markdown(summary))
    print(f"bench: results in {json_path} and {md_path}")
    return check_smoke(summary, plan) if args.smoke else 0


def check_smoke(summary: dict, plan: rounds.Plan) -> int:
    """Every figure the plan asked for came out (a figure, not a good one)."""
    produced = {(row["figure"], row["program"]) for row in summary["figures"]}
    wanted = [(key, "nimbra") for key in ("startup_ms", "pss_mib", "uss_mib", "ui_uss_mib", "web_uss_mib",
                                          "network_uss_mib", "rss_mib", "card_first_ms", "card_later_ms",
                                          "card_open_pss_mib", "card_closed_delta_mib", "idle_own_wakeups",
                                          "idle_main_wakeups", "idle_main_extra_wakeups")]
    wanted += [("startup_ms", "bare"), ("pss_mib", "bare"), ("uss_mib", "bare"), ("idle_main_wakeups", "bare")]
    if plan.hidden:
        wanted += [("hidden_growth_mib", "nimbra"), ("hidden_growth_mib", "bare"),
                   ("hidden_cpu_s_per_hour", "nimbra"), ("hidden_cpu_s_per_hour", "bare")]
        if plan.chromium:
            wanted.append(("hidden_cpu_s_per_hour", "chromium"))
    if plan.second_start:
        wanted.append(("second_start_ms", "nimbra"))
    if plan.chromium:
        wanted += [("startup_ms", "chromium"), ("pss_mib", "chromium")]
    if plan.fetch:
        wanted += [("update_ed_total_ms", "nimbra"), ("update_legacy_verify_ms", "nimbra"),
                   ("update_ed_download_ms", "curl+minisign"), ("update_ed_total_ms", "curl+minisign"), ("update_legacy_verify_ms", "curl+minisign")]
    missing = [f"{program} {key}" for key, program in wanted if (key, program) not in produced]
    if missing:
        print("bench smoke: FAILED, no figure for " + ", ".join(missing), file=sys.stderr)
        return 1
    print(f"bench smoke: all {len(wanted)} figures produced")
    return 0


if __name__ == "__main__":
    sys.exit(main())
