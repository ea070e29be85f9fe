"""Whose thread is it? A census of a running process's threads, taken once
with gdb: a thread belongs to the program when the first code it runs
(above the C and C++ runtime's thread start) is in the program's own
executable; otherwise to the library that started it. The main thread is
the program's, though GTK and WebKit share its event loop."""

from __future__ import annotations

import os
import re
import subprocess
from pathlib import Path

RUNTIME = ("libc.so", "libstdc++.so", "libpthread", "ld-linux")
_THREAD = re.compile(r'^Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)')
_FRAME = re.compile(r'^#\d+\s+(0x[0-9a-f]+) in ')


def _mappings(pid: int) -> list[tuple[int, int, str]]:
    found = []
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        parts = line.split(maxsplit=5)
        if len(parts) == 6 and parts[5].startswith("/"):
            start, end = (int(x, 16) for x in parts[0].split("-"))
            found.append((start, end, parts[5]))
    return found


def _object_of(address: int, mappings: list[tuple[int, int, str]]) -> str:
    for start, end, path in mappings:
        if start <= address < end:
            return path
    return "?"


def census(pid: int) -> dict[int, str]:
    """Thread id -> "main", "own" or the file name of the library that started it.

    Empty when gdb is missing or cannot attach; the process stops for the
    fraction of a second gdb needs, so take it outside any timed window.
    """
    try:
        executable = os.readlink(f"/proc/{pid}/exe")
        # Nimbra's code is in the module that its launcher loads from its own folder.
        own_code = {executable, os.path.join(os.path.dirname(executable), "nimbra-program.so")}
        mappings = _mappings(pid)
        done = subprocess.run(["gdb", "-nx", "-batch", "-p", str(pid), "-ex", "set pagination off",
                               "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=120)
    except (OSError, subprocess.TimeoutExpired):
        return {}
    owners: dict[int, str] = {}
    stacks: dict[int, list[str]] = {}
    current = None
    for line in done.stdout.splitlines():
        thread = _THREAD.match(line)
        if thread:
            current = int(thread.group(1))
            stacks[current] = []
            continue
        frame = _FRAME.match(line)
        if frame and current is not None:
            stacks[current].append(_object_of(int(frame.group(1), 16), mappings))
    for tid, objects in stacks.items():
        if tid == pid:
            owners[tid] = "main"
            continue
        starter = next((o for o in reversed(objects) if not any(r in o for r in RUNTIME)), "?")
        owners[tid] = "own" if starter in own_code else os.path.basename(starter)
    return owners
