"""Development minisign key pairs and signatures, made by Debian's minisign."""

from __future__ import annotations

import base64
import os
import tempfile
from pathlib import Path

from .layout import Layout, write_atomically
from .tools import run

# The key that the demo and test builds trust, and one they must not.
KEY_NAMES = ("dev", "wrong")


def ensure_key_pair(layout: Layout, name: str) -> None:
    """Makes the named key pair (no password) unless both halves exist."""
    pub, key = layout.public_key(name), layout.secret_key(name)
    if pub.is_file() and key.is_file():
        return
    layout.keys.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=layout.keys) as tmp:
        tmp_pub, tmp_key = Path(tmp) / "k.pub", Path(tmp) / "k.key"
        run(["minisign", "-G", "-W", "-p", str(tmp_pub), "-s", str(tmp_key)])
        os.chmod(tmp_key, 0o600)
        os.replace(tmp_key, key)
        os.replace(tmp_pub, pub)


def public_key_b64(layout: Layout, name: str) -> str:
    """The updater key form: Base64 (with padding) of the whole public-key file."""
    return base64.b64encode(layout.public_key(name).read_bytes()).decode("ascii")


def write_public_key_settings(layout: Layout) -> None:
    for name, target in (("dev", layout.updater_pubkey_b64), ("wrong", layout.wrong_pubkey_b64)):
        text = public_key_b64(layout, name).encode("ascii")
        if not target.is_file() or target.read_bytes() != text:
            write_atomically(target, text)


def sign(layout: Layout, key_name: str, file: Path, out: Path, legacy: bool) -> None:
    """Signs file into out: prehashed ("ED") by default, legacy ("Ed") on request."""
    tmp = out.with_name(f".{out.name}.tmp")
    args = ["minisign", "-S", "-s", str(layout.secret_key(key_name)), "-m", str(file), "-x", str(tmp)]
    if legacy:
        args.append("-l")
    run(args)
    os.replace(tmp, out)
