"""Shared by the stand-in's tests: one prepared state folder, servers on free ports."""

from __future__ import annotations

import atexit
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
DEVSERVICE = HERE.parent
sys.path.insert(0, str(DEVSERVICE))

from client import DevService, set_up  # noqa: E402

_state_dir: Path | None = None
# The tests decide where Nimbra's own installer is offered (test_updates
# copies the state for that); a developer's setting must not reach set-up.
os.environ.pop("NIMBRA_WINDOWS_INSTALLER", None)


def state_dir() -> Path:
    """The state folder the tests use: $NIMBRA_DEVSERVICE_STATE, or a fresh temporary one."""
    global _state_dir
    if _state_dir is None:
        given = os.environ.get("NIMBRA_DEVSERVICE_STATE")
        if given:
            _state_dir = Path(given)
        else:
            _state_dir = Path(tempfile.mkdtemp(prefix="nimbra-devservice-state-"))
            atexit.register(shutil.rmtree, _state_dir, True)
        set_up(_state_dir)
    return _state_dir


def start_service(**options) -> DevService:
    return DevService(state_dir=state_dir(), **options).start()


class ServiceTest(unittest.TestCase):
    """Runs one stand-in for the whole class and resets it before every test."""

    service: DevService

    @classmethod
    def setUpClass(cls) -> None:
        cls.service = start_service()
        cls.addClassCleanup(cls.service.stop)

    def setUp(self) -> None:
        self.service.reset()


def minisign_verify(public_key: Path, package: bytes, signature_b64: str, workdir: Path,
                    prehashed_only: bool = False) -> subprocess.CompletedProcess:
    """Checks a manifest signature (Base64 of a .minisig file) with Debian's minisign."""
    data, sig = workdir / "package", workdir / "package.minisig"
    data.write_bytes(package)
    sig.write_bytes(base64.b64decode(signature_b64, validate=True))
    args = ["minisign", "-V", "-p", str(public_key), "-m", str(data), "-x", str(sig)]
    if prehashed_only:
        args.append("-H")
    return subprocess.run(args, capture_output=True, text=True)


def signature_algorithm(signature_b64: str) -> bytes:
    """The two algorithm bytes of a manifest signature: b"ED" (prehashed) or b"Ed" (legacy)."""
    lines = base64.b64decode(signature_b64).decode().split("\n")
    return base64.b64decode(lines[1])[:2]
