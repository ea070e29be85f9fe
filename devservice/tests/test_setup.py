"""Set-up: development keys, certificates and real installer packages."""

from __future__ import annotations

import base64
import io
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile
from pathlib import Path

import support
from client import DevServiceError, set_up
from standin import packages
from standin.layout import Layout

PACKAGES = {
    # name: (first bytes, what it is)
    "nimbra-1.1.0-setup.exe": (b"MZ", "NSIS installer"),
    "nimbra-1.1.0-setup-flipped.exe": (b"MZ", "NSIS installer with one bit changed"),
    "nimbra-1.1.0-setup.zip": (b"PK\x03\x04", "ZIP with setup.exe"),
    "nimbra-1.1.0-readme.zip": (b"PK\x03\x04", "ZIP with readme.txt only"),
    "nimbra-1.1.0.msi": (bytes.fromhex("D0CF11E0A1B11AE1"), "MSI package"),
    "nimbra-1.1.0.txt": (b"Nimbra", "plain text"),
}


def snapshot(root: Path) -> dict[str, bytes]:
    return {str(p.relative_to(root)): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


class SetUpProducts(unittest.TestCase):
    @classmethod
    def setUpClass(cls) -> None:
        cls.root = support.state_dir()
        cls.packages = cls.root / "packages"

    def test_updater_key_is_base64_of_the_whole_public_key_file(self) -> None:
        text = (self.root / "updater.pub.b64").read_text()
        self.assertEqual(152, len(text))
        decoded = base64.b64decode(text, validate=True)
        self.assertEqual(113, len(decoded))
        self.assertEqual((self.root / "keys" / "dev.pub").read_bytes(), decoded)
        comment, key_line, rest = decoded.decode().split("\n")
        self.assertTrue(comment.startswith("untrusted comment: "))
        self.assertEqual("", rest)
        record = base64.b64decode(key_line)
        self.assertEqual(42, len(record))
        self.assertEqual(b"Ed", record[:2])

    def test_the_wrong_key_is_another_key(self) -> None:
        dev = base64.b64decode(base64.b64decode((self.root / "updater.pub.b64").read_text()).split(b"\n")[1])
        wrong = base64.b64decode(base64.b64decode((self.root / "wrong.pub.b64").read_text()).split(b"\n")[1])
        self.assertNotEqual(dev[2:10], wrong[2:10])  # key identifiers
        self.assertNotEqual(dev[10:], wrong[10:])

    def test_packages_are_the_kinds_they_claim(self) -> None:
        for name, (magic, what) in PACKAGES.items():
            with self.subTest(name=name, what=what):
                self.assertTrue((self.packages / name).read_bytes().startswith(magic))

    def test_the_installer_is_a_64_bit_windows_executable(self) -> None:
        data = (self.packages / "nimbra-1.1.0-setup.exe").read_bytes()
        pe_offset = struct.unpack_from("<I", data, 0x3C)[0]
        self.assertEqual(b"PE\0\0", data[pe_offset:pe_offset + 4])
        self.assertEqual(0x8664, struct.unpack_from("<H", data, pe_offset + 4)[0])  # AMD64
        self.assertIn(b"Nullsoft", data)

    def test_zip_members(self) -> None:
        installer = (self.packages / "nimbra-1.1.0-setup.exe").read_bytes()
        with zipfile.ZipFile(self.packages / "nimbra-1.1.0-setup.zip") as archive:
            self.assertEqual(["setup.exe", "readme.txt"], archive.namelist())
            self.assertEqual(installer, archive.read("setup.exe"))
        with zipfile.ZipFile(self.packages / "nimbra-1.1.0-readme.zip") as archive:
            self.assertEqual(["readme.txt"], archive.namelist())

    def test_the_flipped_package_differs_by_exactly_one_bit(self) -> None:
        original = (self.packages / "nimbra-1.1.0-setup.exe").read_bytes()
        flipped = (self.packages / "nimbra-1.1.0-setup-flipped.exe").read_bytes()
        self.assertEqual(len(original), len(flipped))
        differing = sum(bin(a ^ b).count("1") for a, b in zip(original, flipped))
        self.assertEqual(1, differing)

    def test_msi_is_readable_by_msitools(self) -> None:
        done = subprocess.run(["msiinfo", "export", str(self.packages / "nimbra-1.1.0.msi"), "Property"],
                              capture_output=True, text=True)
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertIn("ProductVersion\t1.1.0", done.stdout)

    def test_every_signature_verifies_with_its_key_and_algorithm(self) -> None:
        keys = self.root / "keys"
        cases = [  # suffix, key, algorithm
            (".minisig", "dev.pub", b"ED"),
            (".legacy.minisig", "dev.pub", b"Ed"),
            (".wrongkey.minisig", "wrong.pub", b"ED"),
        ]
        for name in PACKAGES:
            if "flipped" in name:
                continue
            for suffix, key, algorithm in cases:
                with self.subTest(name=name, suffix=suffix):
                    sig = self.packages / (name + suffix)
                    record = base64.b64decode(sig.read_text().split("\n")[1])
                    self.assertEqual(algorithm, record[:2])
                    done = subprocess.run(["minisign", "-V", "-p", str(keys / key), "-m",
                                           str(self.packages / name), "-x", str(sig)], capture_output=True)
                    self.assertEqual(0, done.returncode, done.stderr)

    def test_the_server_certificate_chains_to_the_local_authority(self) -> None:
        done = subprocess.run(["openssl", "verify", "-CAfile", str(self.root / "ca.pem"),
                               str(self.root / "tls" / "server.pem")], capture_output=True, text=True)
        self.assertEqual(0, done.returncode, done.stderr)
        names = subprocess.run(["openssl", "x509", "-in", str(self.root / "tls" / "server.pem"), "-noout",
                                "-ext", "subjectAltName"], capture_output=True, text=True).stdout
        self.assertIn("IP Address:127.0.0.1", names)
        self.assertIn("DNS:localhost", names)

    def test_secret_keys_are_private(self) -> None:
        for path in (self.root / "keys" / "dev.key", self.root / "keys" / "wrong.key",
                     self.root / "tls" / "ca.key", self.root / "tls" / "server.key"):
            with self.subTest(path=path.name):
                self.assertEqual(0o600, path.stat().st_mode & 0o777)


class SetUpRuns(unittest.TestCase):
    def setUp(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="nimbra-setup-test-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        set_up(self.root)

    def test_a_second_run_changes_nothing(self) -> None:
        before = snapshot(self.root)
        set_up(self.root)
        self.assertEqual(before, snapshot(self.root))

    def test_a_missing_package_is_made_again_with_the_same_keys(self) -> None:
        key = (self.root / "updater.pub.b64").read_bytes()
        (self.root / "packages" / "nimbra-1.1.0.msi").unlink()
        set_up(self.root)
        self.assertTrue((self.root / "packages" / "nimbra-1.1.0.msi").is_file())
        self.assertEqual(key, (self.root / "updater.pub.b64").read_bytes())

    def test_new_keys_mean_new_signatures(self) -> None:
        shutil.rmtree(self.root / "keys")
        set_up(self.root)
        done = subprocess.run(["minisign", "-V", "-p", str(self.root / "keys" / "dev.pub"),
                               "-m", str(self.root / "packages" / "nimbra-1.1.0-setup.exe")], capture_output=True)
        self.assertEqual(0, done.returncode, done.stderr)

    def test_the_big_package_has_the_asked_size_and_both_signatures(self) -> None:
        set_up(self.root, big_mib=2)
        package = self.root / "packages" / "nimbra-1.1.0-big-2mib.exe"
        self.assertEqual(2 * 1024 * 1024, package.stat().st_size)
        self.assertEqual(b"MZ", package.read_bytes()[:2])
        for suffix in (".minisig", ".legacy.minisig"):
            done = subprocess.run(["minisign", "-V", "-p", str(self.root / "keys" / "dev.pub"), "-m",
                                   str(package), "-x", str(package) + suffix], capture_output=True)
            self.assertEqual(0, done.returncode, done.stderr)

    def test_a_state_folder_that_cannot_be_made_is_reported_plainly(self) -> None:
        blocker = self.root / "blocked"
        blocker.write_text("a file where the state folder should be")
        with self.assertRaises(DevServiceError) as caught:
            set_up(blocker)
        self.assertIn("setup: ", str(caught.exception))
        self.assertNotIn("Traceback", str(caught.exception))


def make_deb(folder: Path, package: str, version: str) -> Path:
    """A small Debian package of the given name and version, made by dpkg-deb."""
    root = folder / f"{package}-{version}"
    (root / "DEBIAN").mkdir(parents=True)
    (root / "DEBIAN" / "control").write_text(
        f"Package: {package}\nVersion: {version}\nArchitecture: all\nMaintainer: Tests <tests@nimbra.invalid>\n"
        "Description: stands for a package built from the tree\n")
    (root / "usr" / "share").mkdir(parents=True)
    (root / "usr" / "share" / "marker").write_text(f"{package} {version}\n")
    out = folder / f"{package}_{version}_all.deb"
    subprocess.run(["dpkg-deb", "--root-owner-group", "--build", str(root), str(out)], check=True,
                   capture_output=True)
    return out


class SetUpImportsNimbrasPackage(unittest.TestCase):
    """The deb scenarios serve the package of Nimbra 1.1.0 that set-up is
    given (the build makes it); a dpkg-deb package of that name and version
    stands for it here, where no build ran."""

    def setUp(self) -> None:
        self.root = Path(tempfile.mkdtemp(prefix="nimbra-setup-deb-test-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.made = self.root / "made"
        self.made.mkdir()
        self.state = self.root / "state"
        set_up(self.state)
        self.packages = self.state / "packages"

    def test_the_package_is_served_signed_three_ways_with_a_flipped_copy(self) -> None:
        deb = make_deb(self.made, "nimbra", "1.1.0")
        set_up(self.state, nimbra_deb=deb)
        served = self.packages / "nimbra-1.1.0.deb"
        self.assertEqual(deb.read_bytes(), served.read_bytes())
        for suffix, key, algorithm in ((".minisig", "dev.pub", b"ED"), (".legacy.minisig", "dev.pub", b"Ed"),
                                       (".wrongkey.minisig", "wrong.pub", b"ED")):
            with self.subTest(suffix=suffix):
                sig = Path(str(served) + suffix)
                self.assertEqual(algorithm, base64.b64decode(sig.read_text().split("\n")[1])[:2])
                done = subprocess.run(["minisign", "-V", "-p", str(self.state / "keys" / key), "-m", str(served),
                                       "-x", str(sig)], capture_output=True)
                self.assertEqual(0, done.returncode, done.stderr)
        flipped = (self.packages / "nimbra-1.1.0-flipped.deb").read_bytes()
        self.assertEqual(1, sum(bin(a ^ b).count("1") for a, b in zip(deb.read_bytes(), flipped)))
        # Later runs without it keep serving it and change nothing.
        before = snapshot(self.state)
        set_up(self.state)
        set_up(self.state, nimbra_deb=deb)
        self.assertEqual(before, snapshot(self.state))

    def test_the_scenarios_serve_the_imported_package_else_the_test_package(self) -> None:
        layout = Layout(self.state.resolve())
        self.assertEqual(("nimbra-update-test_1.1.0_all.deb", "nimbra-update-test_1.1.0_all-flipped.deb"),
                         packages.deb_packages(layout))
        set_up(self.state, nimbra_deb=make_deb(self.made, "nimbra", "1.1.0"))
        self.assertEqual(("nimbra-1.1.0.deb", "nimbra-1.1.0-flipped.deb"), packages.deb_packages(layout))

    def test_another_package_or_version_is_refused_and_changes_nothing(self) -> None:
        before = snapshot(self.state)
        for package, version, said in (("nimbra", "1.0.1", "nimbra 1.0.1"), ("other", "1.1.0", "other 1.1.0")):
            with self.subTest(package=package, version=version):
                with self.assertRaises(DevServiceError) as caught:
                    set_up(self.state, nimbra_deb=make_deb(self.made, package, version))
                self.assertIn(said, str(caught.exception))
                self.assertIn("offer nimbra 1.1.0", str(caught.exception))
        not_a_deb = self.made / "notes.txt"
        not_a_deb.write_text("not a package")
        with self.assertRaises(DevServiceError) as caught:
            set_up(self.state, nimbra_deb=not_a_deb)
        self.assertIn("is not a Debian package", str(caught.exception))
        self.assertEqual(before, snapshot(self.state))


if __name__ == "__main__":
    unittest.main()
