"""The update packages of every scenario, signed with the development keys.

Every package is signed three ways: prehashed ("ED") and legacy ("Ed") with the
development key, and prehashed with the wrong key. The flipped package is the
NSIS installer with one bit changed after signing; it has no signatures of its
own, its manifest carries the installer's.

The Debian scenarios serve Nimbra's own next version once set-up has been
given its package (built from this tree: script/package --preset
deb-e2e-next); until then a small test package of another name stands in.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import threading
from pathlib import Path

from . import installers, keys
from .layout import Layout, write_atomically
from .tools import SetupError

NSIS = "nimbra-1.1.0-setup.exe"
NSIS_FLIPPED = "nimbra-1.1.0-setup-flipped.exe"
ZIP_WITH_INSTALLER = "nimbra-1.1.0-setup.zip"
ZIP_WITHOUT_INSTALLER = "nimbra-1.1.0-readme.zip"
MSI = "nimbra-1.1.0.msi"
TEXT = "nimbra-1.1.0.txt"
# A test Debian package (nimbra-update-test 1.1.0), not Nimbra, and the same
# with one bit changed after signing.
TEST_DEB = "nimbra-update-test_1.1.0_all.deb"
TEST_DEB_FLIPPED = "nimbra-update-test_1.1.0_all-flipped.deb"
# Maker-signed packages named "nimbra" that are not the update offered: for
# another architecture, and of another version. Never to be installed.
OTHER_ARCH_DEB = "nimbra_1.1.0_other-arch.deb"
OTHER_VERSION_DEB = "nimbra_9.9.9_all.deb"
OTHER_ARCH = "s390x"
# Nimbra's next version as its Debian package, imported by set-up, and the
# same with one bit changed after signing.
NIMBRA_DEB = "nimbra-1.1.0.deb"
NIMBRA_DEB_FLIPPED = "nimbra-1.1.0-flipped.deb"
# Nimbra's own installer, from a Windows build of this tree (cmake --preset
# windows makes build/windows/Nimbra-<version>-setup.exe), when set-up is
# given one: what the windows-x86_64-nsis entry serves then. Optional, so
# that the stand-in works where no Windows build ran.
NIMBRA_INSTALLER = "nimbra-windows-build-setup.exe"
# Never created: the manifest of the download-404 scenario points here.
MISSING = "nimbra-1.1.0-missing.exe"

SIGNED = (NSIS, ZIP_WITH_INSTALLER, ZIP_WITHOUT_INSTALLER, MSI, TEXT, TEST_DEB, OTHER_ARCH_DEB, OTHER_VERSION_DEB)

# Signature variants: (key name, legacy, file suffix).
VARIANTS = {
    "ED": ("dev", False, ".minisig"),
    "Ed": ("dev", True, ".legacy.minisig"),
    "wrong-key": ("wrong", False, ".wrongkey.minisig"),
}

MIB = 1024 * 1024
_big_lock = threading.Lock()


def signature_path(layout: Layout, package: str, variant: str) -> Path:
    return layout.packages / (package + VARIANTS[variant][2])


def packages_ready(layout: Layout) -> bool:
    names = [NSIS_FLIPPED, TEST_DEB_FLIPPED, *SIGNED]
    names += [signature_path(layout, p, v).name for p in SIGNED for v in VARIANTS]
    return all((layout.packages / name).is_file() for name in names)


def build_packages(layout: Layout) -> None:
    """Builds and signs every small package, replacing what was there."""
    shutil.rmtree(layout.packages, ignore_errors=True)
    layout.packages.mkdir(parents=True)
    work = layout.build
    nsis = layout.packages / NSIS
    installers.build_nsis_installer(work / "nsis", nsis)
    installer_bytes = nsis.read_bytes()
    readme = installers.README.encode("utf-8")
    installers.build_zip(layout.packages / ZIP_WITH_INSTALLER,
                         {"setup.exe": installer_bytes, "readme.txt": readme})
    installers.build_zip(layout.packages / ZIP_WITHOUT_INSTALLER, {"readme.txt": readme})
    installers.build_msi(work / "msi", layout.packages / MSI)
    write_atomically(layout.packages / TEXT, b"Nimbra 1.1.0 release notes: this is not an installer.\n")
    installers.build_test_deb(work / "deb", layout.packages / TEST_DEB)
    installers.build_test_deb(work / "deb", layout.packages / OTHER_ARCH_DEB, "nimbra", architecture=OTHER_ARCH)
    installers.build_test_deb(work / "deb", layout.packages / OTHER_VERSION_DEB, "nimbra", version="9.9.9")
    for package in SIGNED:
        for variant in VARIANTS:
            _sign(layout, package, variant)
    write_atomically(layout.packages / NSIS_FLIPPED, flip_one_bit(installer_bytes))
    write_atomically(layout.packages / TEST_DEB_FLIPPED, flip_one_bit((layout.packages / TEST_DEB).read_bytes()))


def nimbra_installer_ready(layout: Layout) -> bool:
    return (layout.packages / NIMBRA_INSTALLER).is_file() and all(
        signature_path(layout, NIMBRA_INSTALLER, v).is_file() for v in VARIANTS)


def add_nimbra_installer(layout: Layout, source: Path) -> None:
    """Copies Nimbra's installer in and signs it every way; nothing when that copy is there already."""
    data = source.read_bytes()
    if not data.startswith(b"MZ"):
        raise SetupError(f"{source} is not a Windows executable")
    target = layout.packages / NIMBRA_INSTALLER
    if nimbra_installer_ready(layout) and target.read_bytes() == data:
        return
    write_atomically(target, data)
    for variant in VARIANTS:
        _sign(layout, NIMBRA_INSTALLER, variant)


def flip_one_bit(data: bytes) -> bytes:
    """Changes the lowest bit of the middle byte, away from the kind-telling first bytes."""
    middle = len(data) // 2
    return data[:middle] + bytes([data[middle] ^ 0x01]) + data[middle + 1:]


def _sign(layout: Layout, package: str, variant: str) -> None:
    key_name, legacy, _ = VARIANTS[variant]
    keys.sign(layout, key_name, layout.packages / package, signature_path(layout, package, variant), legacy)


def deb_packages(layout: Layout) -> tuple[str, str]:
    """The Debian package the deb scenarios serve and its flipped copy:
    Nimbra's own when set-up imported it, else the test package."""
    if (layout.packages / NIMBRA_DEB).is_file() and (layout.packages / NIMBRA_DEB_FLIPPED).is_file():
        return NIMBRA_DEB, NIMBRA_DEB_FLIPPED
    return TEST_DEB, TEST_DEB_FLIPPED


def import_nimbra_deb(layout: Layout, source: Path) -> bool:
    """Serves the Debian package at source as Nimbra's next version: copied,
    signed three ways, and a copy with one bit flipped. Nothing changes when
    the same bytes are in place already. Raises SetupError unless it is a
    nimbra package of the version the manifests offer. Returns whether it
    changed anything."""
    try:
        data = source.read_bytes()
    except OSError as error:
        raise SetupError(f"cannot read the Debian package {source}: {error.strerror}") from error
    fields = {}
    for field in ("Package", "Version"):
        done = subprocess.run(["dpkg-deb", "--field", str(source), field], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            raise SetupError(f"{source} is not a Debian package: {done.stderr.strip()}")
        fields[field] = done.stdout.strip()
    if (fields["Package"], fields["Version"]) != ("nimbra", installers.VERSION):
        raise SetupError(f"{source} is {fields['Package']} {fields['Version']}; the update scenarios offer "
                         f"nimbra {installers.VERSION}")
    target = layout.packages / NIMBRA_DEB
    signatures = [signature_path(layout, NIMBRA_DEB, v) for v in VARIANTS]
    if (target.is_file() and target.read_bytes() == data and all(s.is_file() for s in signatures)
            and (layout.packages / NIMBRA_DEB_FLIPPED).is_file()):
        return False
    # The flipped copy goes first and comes back last: while it is missing,
    # the scenarios keep to the test package rather than a half-made set.
    (layout.packages / NIMBRA_DEB_FLIPPED).unlink(missing_ok=True)
    write_atomically(target, data)
    for variant in VARIANTS:
        _sign(layout, NIMBRA_DEB, variant)
    write_atomically(layout.packages / NIMBRA_DEB_FLIPPED, flip_one_bit(data))
    return True


def big_name(mib: int) -> str:
    return f"nimbra-1.1.0-big-{mib}mib.exe"


def ensure_big_package(layout: Layout, mib: int) -> str:
    """Makes (once per size) an executable package of exactly mib MiB, signed "ED" and "Ed".

    It is the NSIS installer followed by random filler, so it starts with "MZ".
    Returns the package's file name. Safe to call from several threads.
    """
    if mib < 1:
        raise ValueError("big_mib must be at least 1")
    name = big_name(mib)
    package = layout.packages / name
    with _big_lock:
        if package.is_file() and all(signature_path(layout, name, v).is_file() for v in ("ED", "Ed")):
            return name
        tmp = package.with_name(f".{name}.tmp")
        head = (layout.packages / NSIS).read_bytes()
        with open(tmp, "wb") as out:
            out.write(head[: mib * MIB])
            left = mib * MIB - min(len(head), mib * MIB)
            while left > 0:
                chunk = os.urandom(min(left, 4 * MIB))
                out.write(chunk)
                left -= len(chunk)
        # Sign under the final name so that the trusted comment names the package.
        os.replace(tmp, package)
        for variant in ("ED", "Ed"):
            _sign(layout, name, variant)
        return name
