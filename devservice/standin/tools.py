"""Running the Debian tools that set-up needs (minisign, openssl, makensis, wixl, dpkg-deb)."""

from __future__ import annotations

import shutil
import subprocess
from pathlib import Path


class SetupError(Exception):
    """A set-up step failed; the message says which tool and why."""


def run(args: list[str], cwd: Path | None = None) -> None:
    """Runs a tool to completion with no input; a non-zero exit raises SetupError."""
    tool = args[0]
    if shutil.which(tool) is None:
        raise SetupError(f"{tool} is not installed (Debian package: {PACKAGE_OF.get(tool, tool)})")
    done = subprocess.run(args, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if done.returncode != 0:
        output = (done.stderr or done.stdout).strip()
        raise SetupError(f"{tool} failed (exit {done.returncode}): {output}")


PACKAGE_OF = {"minisign": "minisign", "openssl": "openssl", "makensis": "nsis", "wixl": "wixl", "dpkg-deb": "dpkg"}
