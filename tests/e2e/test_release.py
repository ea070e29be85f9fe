"""script/release: what it refuses, and the release it makes from the e2e
builds (1.0.1 from the e2e-deb preset, 1.1.0 from deb-e2e-next, both
trusting the stand-in's development key): signatures that minisign
verifies, a latest.json that Nimbra's own check takes for every platform
key, and an apt repository signed by an OpenPGP key made here. The
releases go into a folder of the test's own; nothing secret stays behind.

Releasing needs a tree without uncommitted changes, as CI's clone is:
in a tree with changes, the tests that release skip."""

import atexit
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness

ROOT = harness.ROOT
RELEASE = ROOT / "script" / "release"
STATE_KEYS = ROOT / "devservice" / "state" / "keys"
UPDATE_TESTS = ROOT / "build" / "debug" / "tests" / "update" / "update_tests"
# The options tests/e2e/run builds the e2e presets with, so that nothing is built again.
BUILD_OPTIONS = ["-DNIMBRA_WARNINGS_AS_ERRORS=OFF"]
PRESETS = {"1.0.1": "e2e-deb", "1.1.0": "deb-e2e-next"}


def updater_pubkey():
    return (ROOT / "devservice" / "state" / "updater.pub.b64").read_text().strip()


def tree_is_clean(root=ROOT):
    done = subprocess.run(["git", "status", "--porcelain", "--untracked-files=normal"], cwd=root,
                          capture_output=True, text=True, check=True)
    return done.stdout == ""


def make_openpgp_key(folder, name):
    """A new OpenPGP signing key in a GnuPG home of its own: (exported secret key file, home)."""
    home = Path(folder) / f"gnupg-{name}"
    home.mkdir(mode=0o700)
    env = dict(os.environ, GNUPGHOME=str(home))
    subprocess.run(["gpg", "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
                    f"Nimbra {name} <{name}@nimbra.invalid>", "ed25519", "sign", "never"],
                   env=env, check=True, capture_output=True)
    secret = Path(folder) / f"{name}.pgp"
    with open(secret, "wb") as out:
        subprocess.run(["gpg", "--batch", "--export-secret-keys"], env=env, check=True, stdout=out)
    return secret, home


def release(version, into, openpgp_key, minisign_key=STATE_KEYS / "dev.key", script=RELEASE, extra=()):
    """Runs script/release for the e2e preset of that version; the finished process."""
    command = [str(script), "--version", version, "--minisign-key", str(minisign_key),
               "--openpgp-key", str(openpgp_key), "--deb-preset", PRESETS.get(version, "e2e-deb"),
               "--without-windows", "--notes", f"Nimbra {version}", *BUILD_OPTIONS,
               f"-DNIMBRA_UPDATER_PUBKEY={updater_pubkey()}", *extra]
    return subprocess.run(command, capture_output=True, text=True,
                          env=dict(os.environ, NIMBRA_RELEASE_ROOT=str(into)))


def every_file(folder):
    return sorted(p for p in Path(folder).rglob("*") if p.is_file())


class Releases:
    """The module's releases, made once: 1.0.1, then 1.1.0, into one folder."""

    folder = None
    openpgp = None

    @classmethod
    def made(cls, test):
        if not tree_is_clean():
            test.skipTest("the tree has uncommitted changes, and script/release releases commits only")
        if cls.folder is None:
            work = Path(tempfile.mkdtemp(prefix="nimbra-e2e-release-"))
            # Kept for every module of the run (test_apt_updates serves them).
            atexit.register(shutil.rmtree, work, True)
            cls.folder = work / "releases"
            cls.openpgp, cls.gnupg = make_openpgp_key(work, "maker")
            for version in ("1.0.1", "1.1.0"):
                done = release(version, cls.folder, cls.openpgp)
                if done.returncode != 0:
                    raise AssertionError(f"script/release {version} failed ({done.returncode}):\n"
                                         f"{done.stdout[-3000:]}{done.stderr[-3000:]}")
        return cls.folder


class Refusals(unittest.TestCase):
    """Each refusal releases nothing and says why."""

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="nimbra-e2e-release-refused-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.openpgp, _ = make_openpgp_key(self.work, "maker")
        self.into = self.work / "releases"

    def clone(self):
        """A clean copy of the committed tree, where a refusal needs no build."""
        clone = self.work / "clone"
        subprocess.run(["git", "clone", "--quiet", "--no-hardlinks", str(ROOT), str(clone)], check=True,
                       capture_output=True)
        return clone

    def assert_refused(self, done, text, before=()):
        """Refused with the text, and nothing added to the releases."""
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertIn(text, done.stderr)
        self.assertEqual(every_file(self.into), sorted(before))

    def test_a_tree_with_uncommitted_changes_is_refused(self):
        clone = self.clone()
        for change in ("edited", "untracked"):
            with self.subTest(change=change):
                if change == "edited":
                    with open(clone / "README.md", "a") as readme:
                        readme.write("\nAn uncommitted line.\n")
                else:
                    subprocess.run(["git", "checkout", "--quiet", "README.md"], cwd=clone, check=True)
                    (clone / "notes.txt").write_text("not committed\n")
                done = release("9.0.0", self.into, self.openpgp, script=clone / "script" / "release")
                self.assert_refused(done, "the tree has changes that are not committed")

    def test_a_version_not_newer_than_the_last_release_is_refused(self):
        clone = self.clone()
        # The last release it made: 1.1.0 (what marks one is its manifest).
        (self.into / "1.1.0").mkdir(parents=True)
        (self.into / "1.1.0" / "latest.json").write_text('{"version": "1.1.0"}\n')
        before = every_file(self.into)
        for version, text in (("1.1.0", "version 1.1.0 is not newer than 1.1.0"),
                              ("1.0.1", "version 1.0.1 is not newer than 1.1.0"),
                              ("1.0.10", "version 1.0.10 is not newer than 1.1.0"),
                              ("1.1", "is not a version of the form major.minor.patch"),
                              ("v1.2.0", "is not a version of the form major.minor.patch")):
            with self.subTest(version=version):
                done = release(version, self.into, self.openpgp, script=clone / "script" / "release")
                self.assert_refused(done, text, before)
                self.assertEqual(sorted(p.name for p in self.into.iterdir()), ["1.1.0"])

    def test_a_minisign_key_the_programs_do_not_trust_is_refused_after_checking_its_signature(self):
        if not tree_is_clean():
            self.skipTest("the tree has uncommitted changes, and script/release releases commits only")
        done = release("1.0.1", self.into, self.openpgp, minisign_key=STATE_KEYS / "wrong.key")
        self.assert_refused(done, "does not verify with the public key built into Nimbra")
        self.assertEqual(list(self.into.iterdir()), [])


class Release(unittest.TestCase):
    """What one release holds, checked by the tools that will read it."""

    def setUp(self):
        self.folder = Releases.made(self)

    def test_every_package_is_signed_with_a_trusted_comment_naming_product_and_version(self):
        for version in ("1.0.1", "1.1.0"):
            with self.subTest(version=version):
                package = self.folder / version / f"nimbra_{version}_amd64.deb"
                self.assertEqual(subprocess.run(["dpkg-deb", "--field", str(package), "Version"],
                                                capture_output=True, text=True).stdout.strip(), version)
                done = subprocess.run(["minisign", "-V", "-p", str(STATE_KEYS / "dev.pub"), "-m", str(package)],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn(f"Trusted comment: Nimbra {version} nimbra_{version}_amd64.deb", done.stdout)
                # And not with a key the programs do not trust.
                other = subprocess.run(["minisign", "-V", "-p", str(STATE_KEYS / "wrong.pub"), "-m",
                                        str(package)], capture_output=True, text=True)
                self.assertNotEqual(other.returncode, 0)

    def test_latest_json_passes_nimbras_own_check_for_every_platform_key(self):
        if not UPDATE_TESTS.is_file():
            self.skipTest(f"{UPDATE_TESTS} is not built (script/test builds the debug build first)")
        for version in ("1.0.1", "1.1.0"):
            with self.subTest(version=version):
                done = subprocess.run([str(UPDATE_TESTS), "--gtest_filter=ReleaseManifest.*"],
                                      capture_output=True, text=True,
                                      env=dict(os.environ, NIMBRA_RELEASE_FOLDER=str(self.folder / version),
                                               NIMBRA_RELEASE_PUBKEY=updater_pubkey()))
                self.assertEqual(done.returncode, 0, done.stdout[-3000:])
                self.assertIn("[  PASSED  ] 1 test.", done.stdout)
                self.assertNotIn("SKIPPED", done.stdout)
                manifest = (self.folder / version / "latest.json").read_text()
                self.assertIn('"linux-x86_64-deb"', manifest)
                self.assertIn('"linux-x86_64"', manifest)

    def test_the_apt_repository_holds_every_version_and_its_release_file_is_signed(self):
        apt = self.folder / "1.1.0" / "apt"
        self.assertEqual(sorted(p.name for p in (apt / "pool").rglob("*.deb")),
                         ["nimbra_1.0.1_amd64.deb", "nimbra_1.1.0_amd64.deb"])
        packages = (apt / "dists" / "stable" / "main" / "binary-amd64" / "Packages").read_text()
        self.assertEqual(sorted(line for line in packages.splitlines() if line.startswith("Version: ")),
                         ["Version: 1.0.1", "Version: 1.1.0"])
        keyring = apt / "nimbra-archive-keyring.gpg"
        for signed in (["InRelease"], ["Release.gpg", "Release"]):
            with self.subTest(signed=signed[0]):
                done = subprocess.run(["gpgv", "--keyring", str(keyring),
                                       *[str(apt / "dists" / "stable" / name) for name in signed]],
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
        # The keyring holds the public key only.
        packets = subprocess.run(["gpg", "--list-packets", str(keyring)], capture_output=True, text=True).stdout
        self.assertIn(":public key packet:", packets)
        self.assertNotIn("secret", packets)

    def test_nothing_secret_is_left_in_the_build_folder(self):
        secret_line = (STATE_KEYS / "dev.key").read_text().splitlines()[1].encode()
        secret_pgp = Releases.openpgp.read_bytes()
        leaks = []
        for folder in (self.folder, ROOT / "build" / "e2e-deb", ROOT / "build" / "deb-e2e-next"):
            for path in every_file(folder):
                data = path.read_bytes()
                if secret_line in data or secret_pgp[:200] in data or b"PRIVATE KEY" in data:
                    leaks.append(str(path))
        self.assertEqual(leaks, [])
        # gpg's temporary home is gone, and with it the secret key.
        self.assertEqual([p for p in Path(tempfile.gettempdir()).glob("tmp.*")
                          if (p / "private-keys-v1.d").exists()], [])


class WindowsRelease(unittest.TestCase):
    """A release with the Windows installer as well: four platform entries.
    It builds the Windows program (about two minutes on two cores), so it
    runs where the MinGW libraries are ready (script/windows/setup made
    build/windows-deps); script/test runs it after the Windows tests."""

    def test_the_installer_is_signed_and_latest_json_offers_all_four_platform_keys(self):
        if not (ROOT / "build" / "windows-deps").is_dir():
            self.skipTest("the Windows libraries are not made (script/windows/setup)")
        if not tree_is_clean():
            self.skipTest("the tree has uncommitted changes, and script/release releases commits only")
        work = Path(tempfile.mkdtemp(prefix="nimbra-e2e-release-windows-"))
        self.addCleanup(shutil.rmtree, work, True)
        openpgp, _ = make_openpgp_key(work, "maker")
        command = [str(RELEASE), "--version", "1.1.0", "--minisign-key", str(STATE_KEYS / "dev.key"),
                   "--openpgp-key", str(openpgp), "--deb-preset", "deb-e2e-next", *BUILD_OPTIONS,
                   f"-DNIMBRA_UPDATER_PUBKEY={updater_pubkey()}"]
        done = subprocess.run(command, capture_output=True, text=True,
                              env=dict(os.environ, NIMBRA_RELEASE_ROOT=str(work / "releases")))
        self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
        folder = work / "releases" / "1.1.0"
        installer = folder / "Nimbra-1.1.0-setup.exe"
        self.assertEqual(installer.read_bytes()[:2], b"MZ")
        verified = subprocess.run(["minisign", "-V", "-p", str(STATE_KEYS / "dev.pub"), "-m", str(installer)],
                                  capture_output=True, text=True)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertIn("Trusted comment: Nimbra 1.1.0 Nimbra-1.1.0-setup.exe", verified.stdout)
        manifest = (folder / "latest.json").read_text()
        for key in ("windows-x86_64-nsis", "windows-x86_64", "linux-x86_64-deb", "linux-x86_64"):
            self.assertIn(f'"{key}"', manifest)
        if UPDATE_TESTS.is_file():
            checked = subprocess.run([str(UPDATE_TESTS), "--gtest_filter=ReleaseManifest.*"],
                                     capture_output=True, text=True,
                                     env=dict(os.environ, NIMBRA_RELEASE_FOLDER=str(folder),
                                              NIMBRA_RELEASE_PUBKEY=updater_pubkey()))
            self.assertEqual(checked.returncode, 0, checked.stdout[-3000:])
            self.assertIn("[  PASSED  ] 1 test.", checked.stdout)


if __name__ == "__main__":
    unittest.main()
