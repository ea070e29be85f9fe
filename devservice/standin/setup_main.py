"""Set-up: keys, certificates and packages in the state folder. Idempotent and offline."""

from __future__ import annotations

import argparse
import os
import shutil
import sys
from pathlib import Path

from . import keys, packages, tls
from .layout import DEFAULT_STATE_DIR, RECIPE, Layout
from .tools import SetupError


def set_up(state_dir: Path, big_mib: int = 0, nimbra_deb: Path | None = None,
           windows_installer: Path | None = None) -> Layout:
    """Brings the state folder up to date; cheap when it already is. Raises SetupError.

    nimbra_deb: Nimbra's next version as a Debian package, which the deb
    scenarios then serve (kept by later runs without it).
    windows_installer: Nimbra's installer from a Windows build, which the
    windows-x86_64-nsis entry then serves."""
    layout = Layout(state_dir.resolve())
    layout.root.mkdir(parents=True, exist_ok=True)
    keys_were_missing = not all(
        layout.public_key(n).is_file() and layout.secret_key(n).is_file() for n in keys.KEY_NAMES)
    for name in keys.KEY_NAMES:
        keys.ensure_key_pair(layout, name)
    keys.write_public_key_settings(layout)
    tls.ensure_certificates(layout)
    stale = keys_were_missing or layout.read_stamp().get("recipe") != RECIPE
    if stale or not packages.packages_ready(layout):
        packages.build_packages(layout)
        shutil.rmtree(layout.build, ignore_errors=True)
    if big_mib:
        packages.ensure_big_package(layout, big_mib)
    if nimbra_deb:
        packages.import_nimbra_deb(layout, nimbra_deb)
    if windows_installer is not None:
        packages.add_nimbra_installer(layout, windows_installer)
    layout.write_stamp()
    return layout


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Prepare the stand-in service's state folder.")
    parser.add_argument("--state-dir", type=Path, default=DEFAULT_STATE_DIR,
                        help="state folder (default: devservice/state)")
    parser.add_argument("--big-mib", type=int, default=0,
                        help="also make the big package of this many MiB (for benchmarks)")
    parser.add_argument("--nimbra-deb", type=Path, default=None,
                        help="serve this Debian package of Nimbra 1.1.0 in the deb scenarios")
    parser.add_argument("--windows-installer", type=Path,
                        default=os.environ.get("NIMBRA_WINDOWS_INSTALLER") or None,
                        help="Nimbra's installer from a Windows build (build/windows/Nimbra-<version>-setup.exe), "
                             "served under windows-x86_64-nsis (default: $NIMBRA_WINDOWS_INSTALLER)")
    args = parser.parse_args(argv)
    if args.big_mib < 0:
        parser.error("--big-mib must not be negative")
    try:
        layout = set_up(args.state_dir, args.big_mib, args.nimbra_deb, args.windows_installer)
    except (SetupError, OSError) as error:
        print(f"setup: {error}", file=sys.stderr)
        return 1
    print(f"setup: state folder ready: {layout.root}")
    print(f"setup: updater public key: {layout.updater_pubkey_b64}")
    print(f"setup: certificate authority: {layout.ca_cert}")
    print(f"setup: Debian package of the deb scenarios: {packages.deb_packages(layout)[0]}")
    if packages.nimbra_installer_ready(layout):
        print(f"setup: Nimbra's installer: {layout.packages / packages.NIMBRA_INSTALLER}")
    return 0
