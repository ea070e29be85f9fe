"""The update manifest of every scenario, and its packages and signatures checked with minisign."""

from __future__ import annotations

import base64
import io
import json
import shutil
import socket
import tempfile
import unittest
import urllib.error
import urllib.request
import zipfile
from dataclasses import dataclass
from pathlib import Path

import support
from client import DevServiceError, set_up

OLE = bytes.fromhex("D0CF11E0A1B11AE1")
DEB = b"!<arch>\ndebian-binary   "
ABSENT = object()


@dataclass
class Expect:
    version: str = "v1.1.0"
    notes: object = "Fixes"
    platform: str = "windows-x86_64"
    linux_platform: str | None = "linux-x86_64"  # the same entry under a Linux key
    magic: bytes = b"MZ"
    signer: str | None = "dev"  # the key that verifies the package; None: no key does
    algorithm: bytes = b"ED"
    download_status: int = 200
    zip_members: list | None = None


MANIFEST_SCENARIOS = {
    "up-to-date": Expect(version="1.0.1", notes="Nothing new"),
    "newer": Expect(),
    "newer-legacy": Expect(algorithm=b"Ed"),
    "wrong-key": Expect(signer="wrong"),
    "flipped-bit": Expect(signer=None),
    "zip-installer": Expect(magic=b"PK\x03\x04", zip_members=["setup.exe", "readme.txt"]),
    "zip-no-installer": Expect(magic=b"PK\x03\x04", zip_members=["readme.txt"]),
    "msi": Expect(magic=OLE),
    "plain-text": Expect(magic=b"Nimbra 1.1.0 release notes"),
    "download-404": Expect(download_status=404),
    "no-notes": Expect(notes=ABSENT),
    "null-notes": Expect(notes=None),
    "notes-escaping": Expect(notes="Line one\nIt's \\fixed"),
    "msi-platform-only": Expect(platform="windows-x86_64-msi", linux_platform=None, magic=OLE),
    "nsis-platform": Expect(platform="windows-x86_64-nsis", linux_platform="linux-x86_64-deb"),
    # Linux entries only: a Debian package is of no use to a Windows copy.
    "deb": Expect(platform="linux-x86_64", linux_platform="linux-x86_64-deb", magic=DEB),
    "deb-legacy": Expect(platform="linux-x86_64", linux_platform="linux-x86_64-deb", magic=DEB, algorithm=b"Ed"),
    "deb-flipped-bit": Expect(platform="linux-x86_64", linux_platform="linux-x86_64-deb", magic=DEB,
                              signer=None),
    "deb-other-name": Expect(platform="linux-x86_64", linux_platform="linux-x86_64-deb", magic=DEB),
    "deb-other-arch": Expect(platform="linux-x86_64", linux_platform="linux-x86_64-deb", magic=DEB),
    "deb-other-version": Expect(platform="linux-x86_64", linux_platform="linux-x86_64-deb", magic=DEB),
}

OTHER_SCENARIOS = {
    # name: (status, content type prefix or None)
    "status-204": (204, None),
    "status-404": (404, "text/plain"),
    "status-500": (500, "text/plain"),
    "html-body": (200, "text/html"),
}


class UpdateScenarios(support.ServiceTest):
    def setUp(self) -> None:
        super().setUp()
        self.work = Path(tempfile.mkdtemp(prefix="nimbra-updates-test-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.keys = support.state_dir() / "keys"

    def manifest(self, https: bool) -> dict:
        status, headers, body = self.service.request("GET", "/updater/latest.json", https=https)
        self.assertEqual(200, status)
        self.assertEqual("application/json", headers["Content-Type"])
        return json.loads(body)

    def download(self, url: str) -> tuple[int, bytes]:
        context = self.service.tls_context() if url.startswith("https:") else None
        request = urllib.request.Request(url, headers={"Accept": "application/octet-stream"})
        try:
            with urllib.request.urlopen(request, timeout=30, context=context) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            with error:
                return error.code, error.read()

    def verifies_with(self, key: str, package: bytes, signature: str, prehashed_only: bool = False) -> bool:
        done = support.minisign_verify(self.keys / f"{key}.pub", package, signature, self.work, prehashed_only)
        return done.returncode == 0

    def test_manifest_scenarios(self) -> None:
        for name, expect in MANIFEST_SCENARIOS.items():
            self.service.set_update_scenario(name)
            for https in (False, True):
                with self.subTest(scenario=name, https=https):
                    self.check_manifest(expect, self.manifest(https), https)

    def check_manifest(self, expect: Expect, manifest: dict, https: bool) -> None:
        origin = self.service.https_origin if https else self.service.http_origin
        self.assertEqual(expect.version, manifest["version"])
        self.assertEqual("2026-12-01T12:00:00Z", manifest["pub_date"])
        if expect.notes is ABSENT:
            self.assertNotIn("notes", manifest)
        else:
            self.assertEqual(expect.notes, manifest["notes"])
        keys = [expect.platform] + ([expect.linux_platform] if expect.linux_platform else [])
        self.assertEqual(keys, list(manifest["platforms"]))
        entry = manifest["platforms"][expect.platform]
        for key in keys:
            self.assertEqual(entry, manifest["platforms"][key])
        self.assertEqual({"url", "signature"}, set(entry))
        self.assertTrue(entry["url"].startswith(origin + "/updater/packages/"), entry["url"])
        status, package = self.download(entry["url"])
        self.assertEqual(expect.download_status, status)
        if status != 200:
            return
        self.assertTrue(package.startswith(expect.magic))
        self.assertEqual(expect.algorithm, support.signature_algorithm(entry["signature"]))
        self.assertEqual(expect.signer == "dev", self.verifies_with("dev", package, entry["signature"]))
        self.assertEqual(expect.signer == "wrong", self.verifies_with("wrong", package, entry["signature"]))
        if expect.zip_members is not None:
            with zipfile.ZipFile(io.BytesIO(package)) as archive:
                self.assertEqual(expect.zip_members, archive.namelist())

    def test_prehashed_and_legacy_signatures_are_what_they_say(self) -> None:
        for name, prehashed in (("newer", True), ("newer-legacy", False)):
            with self.subTest(scenario=name):
                self.service.set_update_scenario(name)
                entry = self.manifest(False)["platforms"]["windows-x86_64"]
                _, package = self.download(entry["url"])
                # minisign -H accepts only prehashed ("ED") signatures.
                self.assertEqual(prehashed, self.verifies_with("dev", package, entry["signature"], True))

    def test_a_signature_that_is_not_base64(self) -> None:
        self.service.set_update_scenario("signature-not-base64")
        signature = self.manifest(False)["platforms"]["windows-x86_64"]["signature"]
        self.assertTrue(signature.startswith("untrusted comment: "))
        self.assertEqual(4, signature.count("\n"))
        with self.assertRaises(ValueError):
            base64.b64decode(signature, validate=True)

    def test_answers_without_a_manifest(self) -> None:
        for name, (status, content_type) in OTHER_SCENARIOS.items():
            self.service.set_update_scenario(name)
            for https in (False, True):
                with self.subTest(scenario=name, https=https):
                    got, headers, body = self.service.request("GET", "/updater/latest.json", https=https)
                    self.assertEqual(status, got)
                    if content_type is None:
                        self.assertEqual(b"", body)
                    else:
                        self.assertTrue(headers["Content-Type"].startswith(content_type))
                        with self.assertRaises(ValueError):
                            json.loads(body)

    def test_package_addresses_follow_the_host_asked_for(self) -> None:
        url = f"https://localhost:{self.service.https_port}/updater/latest.json"
        with urllib.request.urlopen(url, timeout=10, context=self.service.tls_context()) as answer:
            entry = json.load(answer)["platforms"]["windows-x86_64"]
        self.assertTrue(entry["url"].startswith(f"https://localhost:{self.service.https_port}/"))
        status, package = self.download(entry["url"])
        self.assertEqual(200, status)
        self.assertTrue(self.verifies_with("dev", package, entry["signature"]))

    def test_big_packages_verify_both_ways(self) -> None:
        for name, algorithm in (("big", b"ED"), ("big-legacy", b"Ed")):
            with self.subTest(scenario=name):
                choice = self.service.set_update_scenario(name, big_mib=1)
                self.assertEqual(1, choice["big_mib"])
                entry = self.manifest(False)["platforms"]["windows-x86_64"]
                self.assertTrue(entry["url"].endswith("/nimbra-1.1.0-big-1mib.exe"))
                status, package = self.download(entry["url"])
                self.assertEqual((200, 1024 * 1024), (status, len(package)))
                self.assertEqual(algorithm, support.signature_algorithm(entry["signature"]))
                self.assertTrue(self.verifies_with("dev", package, entry["signature"]))

    def test_requests_are_logged_with_their_headers(self) -> None:
        since = self.service.last_seq()
        self.service.request("GET", "/updater/latest.json", headers={"Accept": "application/json",
                                                                      "User-Agent": "nimbra-updater/1.0"})
        event = self.service.wait_for_event(kind="manifest-request", since=since)
        self.assertEqual(("newer", 200, "application/json", "nimbra-updater/1.0"),
                         (event["update_scenario"], event["status"], event["accept"], event["user_agent"]))
        entry = self.manifest(False)["platforms"]["windows-x86_64"]
        self.download(entry["url"])
        event = self.service.wait_for_event(kind="package-request", since=since)
        self.assertEqual(("nimbra-1.1.0-setup.exe", 200, "application/octet-stream"),
                         (event["name"], event["status"], event["accept"]))

    def test_a_delayed_manifest_holds_the_answer_back(self) -> None:
        self.service.set_update_scenario("newer", delay_ms=3000)
        with self.assertRaises((socket.timeout, urllib.error.URLError)):
            urllib.request.urlopen(self.service.http_origin + "/updater/latest.json", timeout=0.5)

    def test_bad_choices_are_refused_and_change_nothing(self) -> None:
        self.service.set_update_scenario("msi")
        for body in ({"scenario": "no-such"}, {"scenario": "newer", "delay_ms": -1},
                     {"scenario": "newer", "delay_ms": "5"}, {"scenario": "big", "big_mib": 0}):
            with self.subTest(body=body):
                status, _, answer = self.service.request("POST", "/__dev/update", body)
                self.assertEqual(400, status)
                self.assertIn("error", json.loads(answer))
        self.assertEqual("msi", self.service.state()["update"]["scenario"])

    def test_reset_returns_to_the_start_scenario(self) -> None:
        self.service.set_update_scenario("status-500")
        self.service.reset()
        self.assertEqual("newer", self.service.state()["update"]["scenario"])


if __name__ == "__main__":
    unittest.main()


class NimbraInstallerFromAWindowsBuild(unittest.TestCase):
    """Set-up given Nimbra's installer: nsis-platform's Windows entry serves it, signed; nothing else changes."""

    @classmethod
    def setUpClass(cls) -> None:
        cls.work = Path(tempfile.mkdtemp(prefix="nimbra-own-installer-test-"))
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        # A copy of the prepared state, so that the other tests' state stays
        # without it; a real NSIS installer stands in for the build's.
        cls.state = cls.work / "state"
        shutil.copytree(support.state_dir(), cls.state)
        cls.installer = cls.work / "Nimbra-1.0.1-setup.exe"
        cls.installer.write_bytes((support.state_dir() / "packages" / "nimbra-1.1.0-setup.exe").read_bytes() + b"own")
        set_up(cls.state, windows_installer=cls.installer)
        cls.service = support.DevService(state_dir=cls.state).start()
        cls.addClassCleanup(cls.service.stop)

    def entries(self, scenario: str) -> dict:
        self.service.set_update_scenario(scenario)
        status, _, body = self.service.request("GET", "/updater/latest.json")
        self.assertEqual(200, status)
        return json.loads(body)["platforms"]

    def test_the_nsis_entry_serves_it_signed_with_the_development_key(self) -> None:
        entries = self.entries("nsis-platform")
        self.assertEqual(["windows-x86_64-nsis", "linux-x86_64-deb"], list(entries))
        windows = entries["windows-x86_64-nsis"]
        self.assertTrue(windows["url"].endswith("/updater/packages/nimbra-windows-build-setup.exe"), windows["url"])
        status, _, package = self.service.request("GET", windows["url"].split(self.service.http_origin, 1)[1])
        self.assertEqual(200, status)
        self.assertEqual(self.installer.read_bytes(), package)
        self.assertEqual(b"ED", support.signature_algorithm(windows["signature"]))
        done = support.minisign_verify(self.state / "keys" / "dev.pub", package, windows["signature"], self.work)
        self.assertEqual(0, done.returncode, done.stderr)
        # The Linux entry is the scenario's own package still.
        self.assertTrue(entries["linux-x86_64-deb"]["url"].endswith("/nimbra-1.1.0-setup.exe"))

    def test_the_other_scenarios_keep_their_packages(self) -> None:
        for scenario in ("newer", "msi-platform-only"):
            with self.subTest(scenario=scenario):
                for entry in self.entries(scenario).values():
                    self.assertNotIn("nimbra-windows-build-setup.exe", entry["url"])

    def test_set_up_again_changes_nothing_and_a_new_build_replaces_it(self) -> None:
        packages = self.state / "packages"
        before = (packages / "nimbra-windows-build-setup.exe.minisig").read_bytes()
        set_up(self.state, windows_installer=self.installer)
        self.assertEqual(before, (packages / "nimbra-windows-build-setup.exe.minisig").read_bytes())
        newer = self.work / "newer-setup.exe"
        newer.write_bytes(self.installer.read_bytes() + b" rebuilt")
        set_up(self.state, windows_installer=newer)
        self.assertEqual(newer.read_bytes(), (packages / "nimbra-windows-build-setup.exe").read_bytes())
        self.assertNotEqual(before, (packages / "nimbra-windows-build-setup.exe.minisig").read_bytes())
        set_up(self.state, windows_installer=self.installer)

    def test_a_file_that_is_not_a_windows_program_is_refused(self) -> None:
        text = self.work / "notes.txt"
        text.write_bytes(b"not an installer\n")
        with self.assertRaisesRegex(DevServiceError, "is not a Windows executable"):
            set_up(self.state, windows_installer=text)
