"""Update scenarios: what /updater/latest.json answers, one scenario at a time."""

from __future__ import annotations

import base64
import json
from dataclasses import dataclass

from . import packages as pk
from .layout import Layout

PUB_DATE = "2026-12-01T12:00:00Z"
ABSENT = object()  # the manifest has no "notes" member at all
BIG = "<big>"  # stands for the big package of the size chosen at run time
# Stand for the Debian package the state folder serves (packages.deb_packages)
# and its flipped copy.
DEB = "<deb>"
DEB_FLIPPED = "<deb-flipped>"

_HTML = (b"<!doctype html><html><head><title>Brightmoor</title></head>"
         b"<body><h1>Maintenance</h1><p>Back soon.</p></body></html>\n")


@dataclass(frozen=True)
class Scenario:
    name: str
    summary: str
    status: int = 200
    body: str = "manifest"  # manifest, html, text or empty
    version: str = "v1.1.0"
    notes: object = "Fixes"
    package: str = pk.NSIS
    signed: str | None = None  # whose signature the manifest carries; default: the package's
    variant: str = "ED"
    platform: str = "windows-x86_64"
    # The Linux key the same package is offered under (a Linux copy never
    # asks for a Windows key); None: no Linux entry.
    linux_platform: str | None = "linux-x86_64"
    raw_signature: bool = False  # the .minisig text itself instead of its Base64
    # The Windows entry offers Nimbra's own installer instead, when set-up was
    # given one (packages.NIMBRA_INSTALLER); the Linux entry stays as it is.
    own_installer: bool = False


SCENARIOS = {s.name: s for s in (
    Scenario("up-to-date", "offers 1.0.1, the running version", version="1.0.1", notes="Nothing new"),
    Scenario("newer", "offers v1.1.0 with notes Fixes: NSIS installer signed ED (prehashed)"),
    Scenario("newer-legacy", "as newer, signed Ed (legacy, over the raw bytes)", variant="Ed"),
    Scenario("status-204", "answers 204 No Content", status=204, body="empty"),
    Scenario("status-404", "answers 404 Not Found", status=404, body="text"),
    Scenario("status-500", "answers 500 Internal Server Error", status=500, body="text"),
    Scenario("html-body", "answers 200 with an HTML page", body="html"),
    Scenario("wrong-key", "NSIS installer signed with another key", variant="wrong-key"),
    Scenario("flipped-bit", "installer changed by one bit after signing",
             package=pk.NSIS_FLIPPED, signed=pk.NSIS),
    Scenario("zip-installer", "ZIP holding setup.exe and readme.txt", package=pk.ZIP_WITH_INSTALLER),
    Scenario("zip-no-installer", "ZIP holding only readme.txt", package=pk.ZIP_WITHOUT_INSTALLER),
    Scenario("msi", "MSI package", package=pk.MSI),
    Scenario("plain-text", "a signed plain text file", package=pk.TEXT),
    Scenario("download-404", "package address answers 404", package=pk.MISSING, signed=pk.NSIS),
    Scenario("no-notes", "manifest without notes", notes=ABSENT),
    Scenario("null-notes", "manifest with notes null", notes=None),
    Scenario("notes-escaping", "notes with a line break, a quote and a backslash",
             notes="Line one\nIt's \\fixed"),
    Scenario("msi-platform-only", "only a windows-x86_64-msi platform entry",
             package=pk.MSI, platform="windows-x86_64-msi", linux_platform=None),
    Scenario("nsis-platform", "platform entries windows-x86_64-nsis and linux-x86_64-deb; the Windows one is "
             "Nimbra's own installer when set-up was given one",
             platform="windows-x86_64-nsis", linux_platform="linux-x86_64-deb", own_installer=True),
    Scenario("deb", "Nimbra 1.1.0's Debian package (the test package until one is imported) under "
             "linux-x86_64-deb and linux-x86_64, signed ED", package=DEB, platform="linux-x86_64",
             linux_platform="linux-x86_64-deb"),
    Scenario("deb-legacy", "as deb, signed Ed", package=DEB, platform="linux-x86_64",
             linux_platform="linux-x86_64-deb", variant="Ed"),
    Scenario("deb-flipped-bit", "the deb package changed by one bit after signing",
             package=DEB_FLIPPED, signed=DEB, platform="linux-x86_64", linux_platform="linux-x86_64-deb"),
    # Maker-signed Debian packages that are not the Nimbra 1.1.0 offered.
    Scenario("deb-other-name", "a signed test package of another name (nimbra-update-test 1.1.0)",
             package=pk.TEST_DEB, platform="linux-x86_64", linux_platform="linux-x86_64-deb"),
    Scenario("deb-other-arch", f"a signed nimbra 1.1.0 for the architecture {pk.OTHER_ARCH}",
             package=pk.OTHER_ARCH_DEB, platform="linux-x86_64", linux_platform="linux-x86_64-deb"),
    Scenario("deb-other-version", "a signed nimbra 9.9.9 offered as 1.1.0",
             package=pk.OTHER_VERSION_DEB, platform="linux-x86_64", linux_platform="linux-x86_64-deb"),
    Scenario("signature-not-base64", "signature is the .minisig text, not its Base64",
             raw_signature=True),
    Scenario("big", "large executable package signed ED (size: big_mib)", package=BIG),
    Scenario("big-legacy", "large executable package signed Ed (size: big_mib)",
             package=BIG, variant="Ed"),
)}

DEFAULT = "newer"


def needs_big_package(name: str) -> bool:
    return SCENARIOS[name].package == BIG


def signature_text(layout: Layout, package: str, variant: str) -> str:
    """The manifest's signature: Base64 of the whole .minisig file."""
    return base64.b64encode(pk.signature_path(layout, package, variant).read_bytes()).decode("ascii")


def manifest(scenario: Scenario, layout: Layout, origin: str, big_name: str | None) -> dict:
    deb, deb_flipped = pk.deb_packages(layout)
    served = {BIG: big_name, DEB: deb, DEB_FLIPPED: deb_flipped}
    package = served.get(scenario.package, scenario.package)
    signed = served.get(scenario.signed, scenario.signed) or package
    if scenario.raw_signature:
        signature = pk.signature_path(layout, signed, scenario.variant).read_text(encoding="utf-8")
    else:
        signature = signature_text(layout, signed, scenario.variant)
    document: dict = {"version": scenario.version}
    if scenario.notes is not ABSENT:
        document["notes"] = scenario.notes
    document["pub_date"] = PUB_DATE
    entry = {"url": f"{origin}/updater/packages/{package}", "signature": signature}
    windows_entry = entry
    if scenario.own_installer and pk.nimbra_installer_ready(layout):
        windows_entry = {"url": f"{origin}/updater/packages/{pk.NIMBRA_INSTALLER}",
                         "signature": signature_text(layout, pk.NIMBRA_INSTALLER, scenario.variant)}
    document["platforms"] = {scenario.platform: windows_entry}
    if scenario.linux_platform:
        document["platforms"][scenario.linux_platform] = dict(entry)
    return document


def response(scenario: Scenario, layout: Layout, origin: str,
             big_name: str | None) -> tuple[int, str, bytes]:
    """The status, content type and body that the manifest address answers with."""
    if scenario.body == "empty":
        return scenario.status, "", b""
    if scenario.body == "html":
        return scenario.status, "text/html; charset=utf-8", _HTML
    if scenario.body == "text":
        return scenario.status, "text/plain; charset=utf-8", f"status {scenario.status}\n".encode()
    body = json.dumps(manifest(scenario, layout, origin, big_name), indent=2) + "\n"
    return scenario.status, "application/json", body.encode("utf-8")
