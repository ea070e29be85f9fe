"""Download and verification of the big update package over HTTPS: Nimbra's
update code (bench/update_fetch) against curl and minisign -V."""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path


@dataclass
class Package:
    url: str              # over HTTPS from the stand-in
    file: Path            # the same bytes in the stand-in's state folder
    signed: Path          # .minisig, prehashed "ED"
    legacy: Path          # .legacy.minisig, "Ed"
    size_mib: float


def prepare(service, big_mib: int) -> Package:
    """Makes the stand-in serve the big package (made on first use) and finds its files."""
    service.set_update_scenario("big", big_mib=big_mib)
    status, _, body = service.request("GET", "/updater/latest.json", https=True)
    if status != 200:
        raise RuntimeError(f"the big package's manifest answered {status}")
    url = json.loads(body)["platforms"]["windows-x86_64"]["url"]
    file = service.state_dir / "packages" / url.rsplit("/", 1)[1]
    return Package(url, file, Path(f"{file}.minisig"), Path(f"{file}.legacy.minisig"),
                   file.stat().st_size / 2**20)


def nimbra(fetch: Path, package: Package, service, legacy: bool = True) -> dict:
    """Download + "ED" verification, then (legacy) the download again with the "Ed" signature."""
    figures = {}
    signatures = [(package.signed, "update_ed_")] + ([(package.legacy, "update_legacy_")] if legacy else [])
    for signature, prefix in signatures:
        done = subprocess.run([str(fetch), package.url, str(signature), service.updater_pubkey,
                               str(service.ca_file)], capture_output=True, text=True, timeout=300)
        try:
            result = json.loads(done.stdout.strip().splitlines()[-1])
        except (json.JSONDecodeError, IndexError):
            raise RuntimeError(f"update_fetch gave no result: {done.stdout} {done.stderr}")
        if not result.get("ok"):
            raise RuntimeError(f"update_fetch failed: {result.get('error')}")
        figures[prefix + "download_ms"] = round(result["download_ms"], 1)
        figures[prefix + "verify_ms"] = round(result["verify_ms"], 3)
        figures[prefix + "total_ms"] = round(result["total_ms"], 1)
        peak = round(result["peak_rss_kib"] / 1024, 1)
        figures["update_peak_rss_mib"] = max(peak, figures.get("update_peak_rss_mib", 0))
    return figures


def curl_and_minisign(package: Package, service, legacy: bool = True) -> dict:
    """curl downloads the package to a file (its own transfer time), then minisign -V checks
    that file against each signature (exec to exit)."""
    public_key = (service.state_dir / "keys" / "dev.pub").read_text().splitlines()[1]
    figures = {}
    with tempfile.TemporaryDirectory(prefix="bench-curl-") as folder:
        target = Path(folder) / package.file.name
        done = subprocess.run(["curl", "-sS", "--fail", "--cacert", str(service.ca_file), "-o", str(target),
                               "-w", "%{time_total}", package.url], capture_output=True, text=True, timeout=300)
        if done.returncode != 0:
            raise RuntimeError(f"curl failed: {done.stderr.strip()}")
        figures["update_ed_download_ms"] = round(float(done.stdout) * 1000, 1)
        checks = [(package.signed, "update_ed_verify_ms")]
        if legacy:
            checks.append((package.legacy, "update_legacy_verify_ms"))
        for signature, key in checks:
            start = time.perf_counter()
            checked = subprocess.run(["minisign", "-V", "-q", "-P", public_key, "-m", str(target), "-x",
                                      str(signature)], capture_output=True, text=True, timeout=300)
            elapsed = time.perf_counter() - start
            if checked.returncode != 0:
                raise RuntimeError(f"minisign -V failed: {checked.stderr.strip()}")
            figures[key] = round(elapsed * 1000, 1)
    figures["update_ed_total_ms"] = round(figures["update_ed_download_ms"] + figures["update_ed_verify_ms"], 1)
    return figures


LINK_RATE = "1gbit"
LINK_SCRIPT = Path(__file__).resolve().parents[1] / "link_update.py"


def link_available() -> str | None:
    """Why the link measurement cannot run here, or None when it can."""
    if os.geteuid() != 0:
        return "it needs root for a private network namespace"
    for tool in ("unshare", "ip", "tc"):
        if shutil.which(tool) is None:
            return f"{tool} is missing (util-linux, iproute2)"
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode != 0:
        return "unshare -n is refused here"
    return None


def over_link(fetch: Path, big_mib: int, order: list[str]) -> dict:
    """The "ED" download and verification in a private network namespace whose loopback runs
    at LINK_RATE, for each side in `order`; figures prefixed "link_"."""
    done = subprocess.run(["unshare", "-n", sys.executable, str(LINK_SCRIPT), LINK_RATE, str(fetch), str(big_mib),
                           ",".join(order)], capture_output=True, text=True, timeout=600)
    if done.returncode != 0:
        raise RuntimeError(f"the update over a {LINK_RATE} link failed: {done.stderr.strip()[-2000:]}")
    result = json.loads(done.stdout.strip().splitlines()[-1])
    return {side: {"link_" + key: value for key, value in figures.items() if key.startswith("update_ed_")}
            for side, figures in result.items()}
