"""Real installer files, built offline: an NSIS installer, an MSI package and a
test Debian package.

None is meant to be run here; they give the updater genuine package bytes
("MZ" executables, OLE compound files and "!<arch>" Debian packages) to
download, verify and unpack. The Debian package is a test package of its own
name (nimbra-update-test), not Nimbra: installing it adds one text file.
"""

from __future__ import annotations

import os
import shutil
import zipfile
from pathlib import Path

from .tools import run

VERSION = "1.1.0"

_NSIS_SCRIPT = """\
Unicode true
Target amd64-unicode
Name "Nimbra"
OutFile "{out}"
RequestExecutionLevel user
AutoCloseWindow true
InstallDir "$LOCALAPPDATA\\NimbraDevelopment"
Page instfiles
Section
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\\installed.txt" w
  FileWrite $0 "Nimbra {version} (development installer)$\\r$\\n"
  FileWrite $0 "$CMDLINE$\\r$\\n"
  FileClose $0
SectionEnd
"""

_WIX_SOURCE = """\
<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name="Nimbra" Language="1033" Version="{version}" Manufacturer="Brightmoor Works"
           UpgradeCode="6f1d3c2e-8b1a-4d55-9a3e-2c7b8f0e4a11">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perUser"/>
    <Media Id="1" Cabinet="nimbra.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="LocalAppDataFolder">
        <Directory Id="INSTALLDIR" Name="NimbraDevelopment">
          <Component Id="Readme" Guid="3a9b7c1d-2e4f-4a6b-8c0d-1e2f3a4b5c6d">
            <File Id="ReadmeFile" Name="readme.txt" Source="readme.txt"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Readme"/></Feature>
  </Product>
</Wix>
"""

README = f"Nimbra {VERSION}\r\nA development package from the local stand-in service.\r\n"


def build_nsis_installer(work: Path, out: Path) -> None:
    """Builds a tiny 64-bit NSIS installer (silent with /S) into out."""
    work.mkdir(parents=True, exist_ok=True)
    tmp = out.with_name(f".{out.name}.tmp")
    script = work / "installer.nsi"
    script.write_text(_NSIS_SCRIPT.format(out=tmp, version=VERSION), encoding="utf-8")
    run(["makensis", "-V2", str(script)], cwd=work)
    os.replace(tmp, out)


def build_msi(work: Path, out: Path) -> None:
    """Builds a per-user MSI package holding one readme file into out."""
    work.mkdir(parents=True, exist_ok=True)
    readme = work / "readme.txt"
    readme.write_text(README, encoding="utf-8")
    source = work / "package.wxs"
    source.write_text(_WIX_SOURCE.format(version=VERSION), encoding="utf-8")
    tmp = out.with_name(f".{out.name}.tmp")
    run(["wixl", "-a", "x64", "-o", str(tmp), str(source)], cwd=work)
    os.replace(tmp, out)


def build_zip(out: Path, members: dict[str, bytes]) -> None:
    """Writes a deflated ZIP archive with the given member names and contents."""
    tmp = out.with_name(f".{out.name}.tmp")
    with zipfile.ZipFile(tmp, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name, data in members.items():
            archive.writestr(name, data)
    os.replace(tmp, out)


TEST_DEB_PACKAGE = "nimbra-update-test"
_DEB_CONTROL = """\
Package: {package}
Version: {version}
Architecture: {architecture}
Maintainer: Nimbra stand-in service <standin@nimbra.invalid>
Description: Test package of the Nimbra stand-in service
 Not Nimbra: it installs one text file, so that an update can be installed
 and removed again without touching a real installation.
"""


def build_test_deb(work: Path, out: Path, package: str = TEST_DEB_PACKAGE, version: str = VERSION,
                   architecture: str = "all") -> None:
    """Builds a test Debian package with dpkg-deb into out: by default the
    test package of its own name; with another name, version or
    architecture, a maker-signed package an updater must not install."""
    root = work / "root"
    shutil.rmtree(root, ignore_errors=True)
    doc = root / "usr" / "share" / "doc" / package
    doc.mkdir(parents=True, exist_ok=True)
    (root / "DEBIAN").mkdir(exist_ok=True)
    (root / "DEBIAN" / "control").write_text(
        _DEB_CONTROL.format(package=package, version=version, architecture=architecture), encoding="utf-8")
    (doc / "README").write_text(README.replace("\r\n", "\n"), encoding="utf-8")
    tmp = out.with_name(f".{out.name}.tmp")
    run(["dpkg-deb", "--root-owner-group", "-Zgzip", "--build", str(root), str(tmp)], cwd=work)
    os.replace(tmp, out)
