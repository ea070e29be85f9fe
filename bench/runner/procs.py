"""What /proc says about a program's processes and threads.

A program is the process the runner started plus everything that descends
from it or shares its session (the runner starts each program in a session
of its own, so helpers that re-parent themselves are still found).
"""

from __future__ import annotations

import array
import os
from dataclasses import dataclass, field
from pathlib import Path

PROC = Path("/proc")
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")
FRAME_MASK = (1 << 55) - 1


def _stat_fields(text: str) -> list[str]:
    """The fields of a stat line after the command name (which may hold spaces)."""
    return text[text.rindex(")") + 2:].split()


def _read(path: Path) -> str | None:
    try:
        return path.read_text(errors="replace")
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None


def _parent_and_session(pid: int) -> tuple[int, int] | None:
    text = _read(PROC / str(pid) / "stat")
    if text is None:
        return None
    fields = _stat_fields(text)
    return int(fields[1]), int(fields[3])  # ppid, session


def process_tree(root: int) -> list[int]:
    """The root, its descendants and the other members of its session, root first."""
    parents: dict[int, tuple[int, int]] = {}
    for entry in PROC.iterdir():
        if entry.name.isdigit():
            found = _parent_and_session(int(entry.name))
            if found:
                parents[int(entry.name)] = found
    if root not in parents:
        return []
    session = parents[root][1]
    members = {root}
    grew = True
    while grew:
        grew = False
        for pid, (ppid, sid) in parents.items():
            if pid not in members and (ppid in members or (sid == session and session > 1)):
                members.add(pid)
                grew = True
    return [root] + sorted(members - {root})


def process_kind(pid: int, root: int) -> str:
    """A short name for what a process is: UI (the program itself), WebKitWebProcess, renderer, ..."""
    if pid == root:
        return "UI"
    # Chromium rewrites its command line into one space-separated string.
    args = (_read(PROC / str(pid) / "cmdline") or "").replace("\0", " ").split()
    options = dict(a[2:].split("=", 1) for a in args if a.startswith("--") and "=" in a)
    if "type" in options:
        sub = options.get("utility-sub-type")
        return options["type"] + (f" ({sub.rsplit('.', 1)[-1]})" if sub else "")
    if args:
        return os.path.basename(args[0])
    return (_read(PROC / str(pid) / "comm") or "?").strip()


@dataclass
class Memory:
    """PSS, USS (private pages) and RSS in KiB, summed over processes, with the sum per kind."""
    pss_kib: int = 0
    uss_kib: int = 0
    rss_kib: int = 0
    kinds: dict[str, dict[str, int]] = field(default_factory=dict)

    @property
    def pss_mib(self) -> float:
        return self.pss_kib / 1024

    @property
    def uss_mib(self) -> float:
        return self.uss_kib / 1024

    @property
    def rss_mib(self) -> float:
        return self.rss_kib / 1024


def _rollup(pid: int) -> tuple[int, int, int] | None:
    """PSS, USS and RSS of a process (KiB). USS counts the pages no other process maps: unlike
    PSS it does not move when a page is shared with another program (the X server's shared
    memory, libraries other programs map), so a real change can be told from that noise."""
    text = _read(PROC / str(pid) / "smaps_rollup")
    if not text:
        return None
    values = {}
    for line in text.splitlines()[1:]:
        key, _, rest = line.partition(":")
        if key in ("Rss", "Pss", "Private_Clean", "Private_Dirty"):
            values[key] = int(rest.split()[0])
    if "Pss" not in values:
        return None
    return values["Pss"], values.get("Private_Clean", 0) + values.get("Private_Dirty", 0), values["Rss"]


def tree_memory(root: int) -> Memory:
    """PSS and RSS over the whole process tree of `root`, now."""
    memory = Memory()
    for pid in process_tree(root):
        found = _rollup(pid)
        if found is None:
            continue
        pss, uss, rss = found
        kind = process_kind(pid, root)
        memory.pss_kib += pss
        memory.uss_kib += uss
        memory.rss_kib += rss
        entry = memory.kinds.setdefault(kind, {"count": 0, "pss_kib": 0, "uss_kib": 0, "rss_kib": 0})
        entry["count"] += 1
        entry["pss_kib"] += pss
        entry["uss_kib"] += uss
        entry["rss_kib"] += rss
    return memory


def _resident_frames(pid: int) -> set[int]:
    """Physical page frames that the process has mapped now (needs root for the frame numbers)."""
    ranges = []
    current = ""
    with open(PROC / str(pid) / "smaps") as smaps:
        for line in smaps:
            head = line.split(" ", 1)[0]
            if "-" in head and not head.endswith(":"):
                current = head
            elif line.startswith("Rss:") and int(line.split()[1]) > 0:
                ranges.append(current)
    frames: set[int] = set()
    with open(PROC / str(pid) / "pagemap", "rb", buffering=0) as pagemap:
        for text in ranges:
            start, end = (int(x, 16) for x in text.split("-"))
            pagemap.seek(start // PAGE * 8)
            entries = array.array("Q", pagemap.read((end - start) // PAGE * 8))
            frames.update(e & FRAME_MASK for e in entries if e >> 63)
    return frames


def tree_footprint_kib(root: int) -> int | None:
    """Resident memory of the whole tree with each shared page counted once: what PSS would
    sum to if nothing outside the tree shared its pages. Unlike PSS it does not change when
    other programs on the machine map the same libraries. None without access to frame numbers."""
    frames: set[int] = set()
    try:
        for pid in process_tree(root):
            try:
                frames |= _resident_frames(pid)
            except (FileNotFoundError, ProcessLookupError):
                continue
    except PermissionError:
        return None
    if not frames or frames == {0}:
        return None  # frame numbers read as 0 without CAP_SYS_ADMIN
    return len(frames) * PAGE // 1024


ENGINE_PROGRAMS = ("WebKitWebProcess", "WebKitNetworkProcess", "WebKitGPUProcess", "chromium")


def foreign_engine_processes(root: int) -> int:
    """Web-engine processes outside the tree. They map the same libraries and so lower the
    tree's PSS: a memory sample taken while any runs is noted as disturbed."""
    tree = set(process_tree(root))
    count = 0
    for entry in PROC.iterdir():
        if not entry.name.isdigit() or int(entry.name) in tree:
            continue
        try:
            program = os.path.basename(os.readlink(entry / "exe"))
        except OSError:
            continue
        if program in ENGINE_PROGRAMS:
            count += 1
    return count


def status_value(pid: int, key: str) -> int | None:
    """A numeric line of /proc/<pid>/status, such as VmHWM or VmRSS (KiB)."""
    text = _read(PROC / str(pid) / "status")
    for line in (text or "").splitlines():
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return None


@dataclass
class ThreadSample:
    name: str
    cpu_ticks: int
    switches: int


def threads(pid: int) -> dict[int, ThreadSample]:
    """CPU time (utime + stime, clock ticks) and context switches of each thread."""
    samples = {}
    try:
        tids = [int(t) for t in os.listdir(PROC / str(pid) / "task")]
    except FileNotFoundError:
        return samples
    for tid in tids:
        base = PROC / str(pid) / "task" / str(tid)
        stat, status = _read(base / "stat"), _read(base / "status")
        if stat is None or status is None:
            continue
        fields = _stat_fields(stat)
        switches = 0
        for line in status.splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                switches += int(line.split()[1])
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        samples[tid] = ThreadSample(name, int(fields[11]) + int(fields[12]), switches)
    return samples


def running(pids: list[int]) -> list[int]:
    """Those of `pids` that are still running (zombies count as ended)."""
    left = []
    for pid in pids:
        text = _read(PROC / str(pid) / "stat")
        if text is not None and _stat_fields(text)[0] != "Z":
            left.append(pid)
    return left


def mapping_census(root: int) -> dict[str, dict[str, int]]:
    """Resident and private KiB of the tree by process kind and mapping ("UI libwebkit2gtk-4.1.so.0",
    "WebKitWebProcess [anon]"), for telling where a tree grows: what a hidden window adds over an
    hour shows as the mappings whose pages grew."""
    census: dict[str, dict[str, int]] = {}
    for pid in process_tree(root):
        kind = process_kind(pid, root)
        text = _read(PROC / str(pid) / "smaps")
        if not text:
            continue
        entry: dict[str, int] | None = None
        for line in text.splitlines():
            head, _, rest = line.partition(" ")
            if "-" in head and not head.endswith(":"):
                fields = rest.split(None, 4)
                path = fields[4].strip() if len(fields) > 4 else "[anon]"
                name = f"{kind} {os.path.basename(path) if path.startswith('/') else path}"
                entry = census.setdefault(name, {"rss_kib": 0, "private_kib": 0})
            elif entry is not None and head == "Rss:":
                entry["rss_kib"] += int(rest.split()[0])
            elif entry is not None and head in ("Private_Clean:", "Private_Dirty:"):
                entry["private_kib"] += int(rest.split()[0])
    return census


def census_growth(before: dict, after: dict, least_kib: int = 64) -> list[dict]:
    """The mappings whose resident or private KiB moved by at least `least_kib`, largest first."""
    moved = []
    for name in sorted(set(before) | set(after)):
        old, new = before.get(name, {}), after.get(name, {})
        rss = new.get("rss_kib", 0) - old.get("rss_kib", 0)
        private = new.get("private_kib", 0) - old.get("private_kib", 0)
        if abs(rss) >= least_kib or abs(private) >= least_kib:
            moved.append({"mapping": name, "rss_kib": rss, "private_kib": private})
    return sorted(moved, key=lambda m: -max(abs(m["rss_kib"]), abs(m["private_kib"])))
