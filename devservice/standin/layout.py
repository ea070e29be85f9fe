"""Where set-up puts things in the state folder, and where the server finds them."""

from __future__ import annotations

import json
import os
from dataclasses import dataclass
from pathlib import Path

# Bump when set-up starts producing different files, so that an older state
# folder gets its packages rebuilt (keys and the certificate authority are kept).
RECIPE = 2

DEFAULT_STATE_DIR = Path(__file__).resolve().parent.parent / "state"


class NotSetUp(Exception):
    """The state folder lacks what the server needs; set-up has to run first."""


@dataclass(frozen=True)
class Layout:
    root: Path

    @property
    def keys(self) -> Path:
        return self.root / "keys"

    def public_key(self, name: str) -> Path:
        return self.keys / f"{name}.pub"

    def secret_key(self, name: str) -> Path:
        return self.keys / f"{name}.key"

    @property
    def updater_pubkey_b64(self) -> Path:
        return self.root / "updater.pub.b64"

    @property
    def wrong_pubkey_b64(self) -> Path:
        return self.root / "wrong.pub.b64"

    @property
    def ca_cert(self) -> Path:
        return self.root / "ca.pem"

    @property
    def tls(self) -> Path:
        return self.root / "tls"

    @property
    def ca_key(self) -> Path:
        return self.tls / "ca.key"

    @property
    def server_cert(self) -> Path:
        return self.tls / "server.pem"

    @property
    def server_key(self) -> Path:
        return self.tls / "server.key"

    @property
    def build(self) -> Path:
        return self.root / "build"

    @property
    def packages(self) -> Path:
        return self.root / "packages"

    @property
    def stamp(self) -> Path:
        return self.root / "setup.json"

    def read_stamp(self) -> dict:
        try:
            return json.loads(self.stamp.read_text(encoding="utf-8"))
        except (OSError, ValueError):
            return {}

    def write_stamp(self) -> None:
        write_atomically(self.stamp, json.dumps({"recipe": RECIPE}).encode())

    def require_ready(self) -> None:
        """Raises NotSetUp unless a completed set-up of this recipe is in place."""
        if self.read_stamp().get("recipe") != RECIPE:
            raise NotSetUp(f"{self.root} is not set up; run: python3 devservice/setup.py --state-dir {self.root}")
        for path in (self.server_cert, self.server_key, self.ca_cert, self.updater_pubkey_b64):
            if not path.is_file():
                raise NotSetUp(f"{path} is missing; run: python3 devservice/setup.py --state-dir {self.root}")


def write_atomically(path: Path, data: bytes) -> None:
    """Writes a whole file under a temporary name and renames it into place."""
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_name(f".{path.name}.{os.getpid()}.tmp")
    tmp.write_bytes(data)
    os.replace(tmp, path)
