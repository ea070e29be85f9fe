"""Nimbra from the maker's apt repository, as root, on loopback: the
stand-in serves the repository script/release made for 1.0.1; apt installs
Nimbra from it, and the package adds its own apt source; the maker releases
1.1.0 and `apt-get update && apt-get upgrade` installs it, but only from a
repository signed by the maker's key with index files as signed; the
running 1.0.1 then restarts into 1.1.0 on the page's install request
without downloading; removing the package removes the source. And a source
the administrator turned off stays off on upgrade.

apt here reads only the sources this test names (the package's own,
copied), keeps its lists and cache in the test's folder and reaches only the
stand-in on 127.0.0.1. Every change to the machine is undone; the package
database ends as it began."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from test_deb_updates import (DebUpdateCase, INSTALLED_LAUNCHER, installed, package_database, purge)
from test_release import Releases, make_openpgp_key

display = None
service = None

SOURCE = Path("/etc/apt/sources.list.d/nimbra.sources")
KEYRING = Path("/usr/share/keyrings/nimbra-archive-keyring.gpg")


def setUpModule():
    global display, service
    if not harness.DEB_BINARY.is_file():
        raise unittest.SkipTest(f"{harness.DEB_BINARY} is not built (tests/e2e/run builds the e2e-deb preset)")
    display, service = harness.display_and_service()
    import test_deb_updates
    test_deb_updates.display, test_deb_updates.service = display, service


class AptCase(DebUpdateCase):
    needs_next_package = False

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root (CI runs as root); not root here")
        super().setUp()
        self.hold_dpkg_lock()
        if installed() is not None:
            self.skipTest(f"nimbra {installed()} is installed on this machine; the test would replace it")
        if SOURCE.exists() or KEYRING.exists():
            self.skipTest(f"{SOURCE} or {KEYRING} is on this machine already")
        self.releases = Releases.made(self)
        self.database = package_database()
        self.addCleanup(lambda: installed() is not None and purge())
        self.work = Path(tempfile.mkdtemp(prefix="nimbra-e2e-apt-"))
        self.addCleanup(shutil.rmtree, self.work, True)
        self.sources = self.work / "sources.list.d"
        self.sources.mkdir()
        for folder in ("lists/partial", "cache/archives/partial"):
            (self.work / folder).mkdir(parents=True)
        self.apt_config = self.work / "apt.conf"
        self.apt_config.write_text(
            f'Dir::Etc::SourceList "/dev/null";\nDir::Etc::SourceParts "{self.sources}";\n'
            f'Dir::State::Lists "{self.work}/lists";\nDir::Cache "{self.work}/cache";\n'
            'Acquire::http::Proxy "DIRECT";\nAcquire::Retries "0";\n'
            'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\nDPkg::Lock::Timeout "300";\n')

    def apt_get(self, *arguments, check=True, program="apt-get"):
        done = subprocess.run([program, "-q", *arguments], capture_output=True, text=True,
                              env=dict(os.environ, APT_CONFIG=str(self.apt_config),
                                       DEBIAN_FRONTEND="noninteractive"))
        if check and done.returncode != 0:
            self.fail(f"{program} {' '.join(arguments)} failed ({done.returncode}):\n{done.stdout[-3000:]}"
                      f"{done.stderr[-3000:]}")
        return done

    def serve(self, version, change=None):
        """Serves the apt repository of that release, or a changed copy of it."""
        apt = self.releases / version / "apt"
        if change:
            copy = self.work / f"apt-{change.__name__}"
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(apt, copy)
            change(copy / "dists" / "stable")
            apt = copy
        service.serve_apt_repository(str(apt))

    def use_the_packages_source(self):
        """apt reads the source the package installed, and nothing else."""
        for old in self.sources.iterdir():
            old.unlink()
        shutil.copyfile(SOURCE, self.sources / SOURCE.name)

    def assert_left_as_found(self):
        self.assertFalse(SOURCE.exists())
        self.assertFalse(KEYRING.exists())
        self.assertEqual(package_database(), self.database)


class FromTheRepository(AptCase):
    def test_apt_installs_and_upgrades_nimbra_and_the_running_copy_restarts_into_the_upgrade(self):
        # A first source, as a user adds it by hand (the download page's instructions).
        keyring = self.releases / "1.0.1" / "apt" / "nimbra-archive-keyring.gpg"
        (self.sources / "first.sources").write_text(
            f"Types: deb\nURIs: {service.http_origin}/apt\nSuites: stable\nComponents: main\n"
            f"Signed-By: {keyring}\n")
        self.serve("1.0.1")
        self.apt_get("update")
        self.apt_get("install", "-y", "nimbra")
        self.assertEqual(installed(), "1.0.1")

        # The package's own source and key.
        source = SOURCE.read_text()
        self.assertIn(f"URIs: {service.http_origin}/apt\n", source)
        self.assertIn(f"Signed-By: {KEYRING}\n", source)
        self.assertIn("Enabled: yes\n", source)
        self.assertNotIn("trusted", source.lower())
        self.assertEqual(KEYRING.read_bytes(), keyring.read_bytes())
        self.use_the_packages_source()

        self.start(binary=INSTALLED_LAUNCHER, extra_env={"APT_CONFIG": str(self.apt_config)})
        pid = self.nimbra.process.pid

        # 1.1.0 is released; apt takes it only as the maker signed it.
        def tampered_packages(dists):
            packages = dists / "main" / "binary-amd64" / "Packages"
            packages.write_text(packages.read_text().replace("Version: 1.1.0", "Version: 1.1.1"))
            (dists / "main" / "binary-amd64" / "Packages.gz").unlink()

        def signed_by_another_key(dists):
            other, home = make_openpgp_key(self.work, "stranger")
            env = dict(os.environ, GNUPGHOME=str(home))
            for name in ("InRelease", "Release.gpg"):
                (dists / name).unlink()
            subprocess.run(["gpg", "--batch", "--quiet", "--clearsign", "-o", str(dists / "InRelease"),
                            str(dists / "Release")], env=env, check=True)
            subprocess.run(["gpg", "--batch", "--quiet", "--armor", "--detach-sign", "-o",
                            str(dists / "Release.gpg"), str(dists / "Release")], env=env, check=True)

        for change in (tampered_packages, signed_by_another_key):
            with self.subTest(repository=change.__name__):
                self.serve("1.1.0", change)
                # apt says why and keeps the lists it had (an error for the
                # index, a warning for the signature); 1.1.0 is not offered.
                update = self.apt_get("update", check=False)
                self.assertRegex(update.stdout + update.stderr,
                                 "Hash Sum mismatch|File has unexpected size|NO_PUBKEY|not signed|"
                                 "signatures couldn't be verified|is not signed")
                policy = self.apt_get("policy", "nimbra", program="apt-cache").stdout
                self.assertIn("Candidate: 1.0.1", policy)
                self.apt_get("upgrade", "-y")
                self.assertEqual(installed(), "1.0.1")

        self.serve("1.1.0")
        self.apt_get("update")
        self.apt_get("upgrade", "-y")
        self.assertEqual(installed(), "1.1.0")
        self.assertTrue(self.nimbra.alive())

        # The page asks for the update: the copy knows apt installed it.
        since = service.last_seq()
        service.set_update_scenario("deb")
        service.queue_action("click", selector="#install-update")
        loaded = service.wait_for_event(kind="page-loaded", since=since, timeout=60)
        self.assertEqual(loaded["globals"]["__NIMBRA_VERSION__"], "1.1.0")
        self.assertEqual(self.nimbra.process.pid, pid)
        events = service.events(since=since)
        self.assertEqual([e for e in events if e["kind"] in ("manifest-request", "package-request")], [])
        self.assertEqual([e for e in events if e["kind"] == "update-callback"], [])
        self.assertEqual(self.work_folders(), [])

        self.nimbra.stop()
        self.apt_get("remove", "-y", "nimbra")
        self.assertFalse(SOURCE.exists())
        purge()
        self.assert_left_as_found()


class TurnedOff(AptCase):
    def test_a_source_the_administrator_turned_off_stays_off_on_upgrade(self):
        old = self.releases / "1.0.1" / "nimbra_1.0.1_amd64.deb"
        new = self.releases / "1.1.0" / "nimbra_1.1.0_amd64.deb"
        self.apt_get("install", "-y", str(old))
        SOURCE.write_text(SOURCE.read_text().replace("Enabled: yes", "Enabled: no"))
        self.apt_get("install", "-y", str(new))
        self.assertEqual(installed(), "1.1.0")
        self.assertIn("Enabled: no\n", SOURCE.read_text())
        self.assertNotIn("Enabled: yes", SOURCE.read_text())
        purge()
        self.assert_left_as_found()


if __name__ == "__main__":
    unittest.main()
