"""Download and verification of the big update package over HTTPS: Nimbra's
update code (bench/update_fetch) against curl and minisign -V."""

from __future__ import annotations

import json
import subprocess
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


def nimbra(fetch: Path, package: Package, service) -> dict:
    """Download + "ED" verification, then the download again with the "Ed" signature."""
    figures = {}
    for signature, prefix in ((package.signed, "update_ed_"), (package.legacy, "update_legacy_")):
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


def curl_and_minisign(package: Package, service) -> dict:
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
        for signature, key in ((package.signed, "update_ed_verify_ms"), (package.legacy, "update_legacy_verify_ms")):
            start = time.perf_counter()
            checked = subprocess.run(["minisign", "-V", "-q", "-P", public_key, "-m", str(target), "-x",
                                      str(signature)], capture_output=True, text=True, timeout=300)
            elapsed = time.perf_counter() - start
            if checked.returncode != 0:
                raise RuntimeError(f"minisign -V failed: {checked.stderr.strip()}")
            figures[key] = round(elapsed * 1000, 1)
    figures["update_ed_total_ms"] = round(figures["update_ed_download_ms"] + figures["update_ed_verify_ms"], 1)
    return figures
