"""Where a start-up's time goes: Nimbra and the bare window, interleaved, each
with bench/startup_stamps.so preloaded, which stamps the wall time of each
step (exec, GTK ready, the first window, the web context, the page's
request, ...); the stand-in stamps the task page's page-loaded report on the
same clock. Prints each step's median time from exec, per program.

    python3 bench/startup_steps.py --build build/bench [--rounds 8] [--port 47831]

Run it on the benchmark cores (taskset) with the bench build of the same port.
"""

from __future__ import annotations

import argparse
import json
import shutil
import statistics
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "devservice"))

from client import DevService  # noqa: E402
from runner import measure, programs  # noqa: E402


def one_start(name: str, build: Path, nimbras: dict[str, Path], desktop, service) -> dict[str, float]:
    url = service.http_origin + "/task"
    program = (programs.nimbra(nimbras[name], desktop) if name in nimbras
               else programs.bare_window(build / "bench" / "bare_window", url, desktop))
    stamps = program.home / "stamps.txt"
    program.env.update(LD_PRELOAD=str(build / "bench" / "startup_stamps.so"), NIMBRA_STAMPS=str(stamps))
    service.reset()
    try:
        figures = measure.start_and_load(program, service, measure.Settings(settle_s=0.5))
        steps: dict[str, float] = {}
        for line in stamps.read_text().splitlines():
            when, step = line.split(" ", 1)
            # The web processes inherit the preload: only the first stamp of a step counts.
            steps.setdefault(step, round((float(when) - program.exec_time) * 1000, 1))
        requests = service.events(0, kind="task-request")
        if requests:
            steps["page_request_served"] = round((requests[0]["time"] - program.exec_time) * 1000, 1)
        steps["page_loaded"] = figures["startup_ms"]
        return steps
    finally:
        program.stop()
        program.discard()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build" / "bench")
    parser.add_argument("--nimbra", type=Path, help="Nimbra's executable (default: the build's)")
    parser.add_argument("--also", type=Path, help="another Nimbra executable (another build of the same "
                        "port), started in the same rounds as \"other\": for trying a change")
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--port", type=int, default=47831)
    parser.add_argument("--json", type=Path, help="write every start's steps there")
    args = parser.parse_args()
    nimbras = {"nimbra": args.nimbra or args.build / "nimbra"}
    if args.also:
        nimbras["other"] = args.also
    work = Path(tempfile.mkdtemp(prefix="nimbra-steps-"))
    runs: dict[str, list[dict[str, float]]] = {name: [] for name in [*nimbras, "bare"]}
    names = list(runs)
    try:
        with programs.desktop_with_tray(work) as desktop:
            service = DevService(http_port=args.port, https_port=args.port + 1, log_path=work / "service.log").start()
            try:
                for number in range(args.rounds + 1):  # the first is a warm-up
                    for name in names[number % len(names):] + names[:number % len(names)]:
                        steps = one_start(name, args.build, nimbras, desktop, service)
                        if number:
                            runs[name].append(steps)
            finally:
                service.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if args.json:
        args.json.write_text(json.dumps(runs, indent=1))
    for name, found in runs.items():
        print(f"{name}: page loaded " + " ".join(f"{run['page_loaded']:.0f}" for run in found))
        print(f"{name} ({len(found)} starts): median ms from exec [min-max]")
        steps = sorted({s for run in found for s in run}, key=lambda s: statistics.median(
            run[s] for run in found if s in run))
        for step in steps:
            values = [run[step] for run in found if step in run]
            print(f"  {step:24} {statistics.median(values):7.1f}  [{min(values):.1f}-{max(values):.1f}]")
    for name in nimbras:
        ratios = [n["page_loaded"] / b["page_loaded"] for n, b in zip(runs[name], runs["bare"])]
        print(f"page loaded, {name} / bare window per round: median {statistics.median(ratios):.3f} "
              f"[{min(ratios):.3f}-{max(ratios):.3f}]")
    return 0


if __name__ == "__main__":
    sys.exit(main())
