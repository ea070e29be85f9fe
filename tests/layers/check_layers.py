#!/usr/bin/env python3
"""Checks that every project include in a source tree points down the layers.

    check_layers.py <src folder>

Layers, lowest first: common, the platform interfaces, core, bridge, the other
subsystems (cards, desktop, signin, update), app, main/<platform>. A backend
(platform/gtk, platform/linux, platform/win32) and the recording doubles see
common and the platform interfaces only; the GLib-based backends (gtk, linux)
also see platform/glib, their shared GLib handles, which nothing else may
include. Prints one line per violation as
"<file>:<line>: <component> may not include <header>" and exits 1 if any.
"""
import pathlib
import re
import sys

BACKENDS = {"platform/gtk", "platform/linux", "platform/win32", "platform/recording"}
# Headers shared by some backends only, and the backends that may use them.
SHARED_BY_BACKENDS = {"platform/glib": {"platform/gtk", "platform/linux"}}
SUBSYSTEMS = {"cards", "desktop", "signin", "update"}
BELOW_CORE = {"common", "platform", "build_settings.hpp"}

ALLOWED = {
    "common": {"common", "build_settings.hpp"},
    "platform": BELOW_CORE,
    "core": BELOW_CORE | {"core"},
    "bridge": BELOW_CORE | {"core", "bridge"},
    "app": BELOW_CORE | {"core", "bridge", "app"} | SUBSYSTEMS,
}
for backend in BACKENDS:
    ALLOWED[backend] = BELOW_CORE | {backend}
for shared, users in SHARED_BY_BACKENDS.items():
    ALLOWED[shared] = BELOW_CORE | {shared}
    for backend in users:
        ALLOWED[backend].add(shared)
for subsystem in SUBSYSTEMS:
    ALLOWED[subsystem] = BELOW_CORE | {"core", "bridge", subsystem}
# A composition root names the backends of its own platform only.
PORTABLE = BELOW_CORE | {"core", "bridge", "app"} | SUBSYSTEMS
ALLOWED["main/linux"] = PORTABLE | {"main/linux", "platform/gtk", "platform/linux"}
ALLOWED["main/windows"] = PORTABLE | {"main/windows", "platform/win32"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def component(path: str) -> str:
    """The layer component a path inside src/ belongs to."""
    parts = path.split("/")
    if len(parts) == 1:
        return parts[0]
    if parts[0] == "platform" and len(parts) > 2 and (
            f"platform/{parts[1]}" in BACKENDS or f"platform/{parts[1]}" in SHARED_BY_BACKENDS):
        return f"platform/{parts[1]}"
    if parts[0] == "main" and len(parts) > 2:
        return f"main/{parts[1]}"
    return parts[0]


def violations(src: pathlib.Path):
    for file in sorted(src.rglob("*")):
        if file.suffix not in {".hpp", ".cpp", ".h"} or not file.is_file():
            continue
        relative = file.relative_to(src).as_posix()
        owner = component(relative)
        allowed = ALLOWED.get(owner)
        if allowed is None:
            yield f"{file}:1: {owner} is not a known layer"
            continue
        for number, line in enumerate(file.read_text(encoding="utf-8").splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            target = component(header)
            if target not in ALLOWED and target not in allowed:
                continue  # not a project header (a local or generated one)
            if target not in allowed:
                yield f"{file}:{number}: {owner} may not include {header}"


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = list(violations(pathlib.Path(sys.argv[1])))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) point up or across the layers", file=sys.stderr)
        return 1
    print("every include points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
