"""Updates of a copy installed from its Debian package: the e2e-deb build
(1.0.1, installer kind deb) checks the stand-in's deb scenarios, installs
Nimbra 1.1.0's package with the system's package tool and restarts into it;
a tampered package and a refused elevation leave it running as it was. The
same build installed from its own package (what a user has) upgrades itself
over it, apt replacing the files of the running program.

The install changes the machine: it runs only as root, only where no nimbra
package is installed, and purges what it installed however it ends. Every
test that installs or looks at the package database holds the dpkg lock."""

import fcntl
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

import harness
from harness import Nimbra

display = None
service = None

HERE = Path(__file__).resolve().parent
DPKG_LOCK = "/tmp/nimbra-dpkg.lock"
REFUSING_PKEXEC = HERE / "harness" / "refusing_pkexec"
NOBODY = (65534, 65534)
INSTALLED_LAUNCHER = Path("/usr/bin/nimbra")
# What every start sets for its web engine in place of any inherited value,
# so that a restart may pass it on.
REPLACED_AT_START = b"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS="
AVAILABLE = ("nbUpdateAvailable", ["1.1.0", "Fixes"])
REFUSED = "The update was not installed: permission to install it was refused."
TAMPERED = "The signature verification failed"
INVALID_KIND = "invalid updater binary format"
# What a packaged copy's install hears where the package is not one for it,
# or not the maker's, or not there: scenario -> the page's callback.
NOT_INSTALLED = {
    "up-to-date": ("nbUpdateUpToDate", [""]),
    "newer": ("nbUpdateError", [INVALID_KIND]),  # an NSIS installer
    "zip-installer": ("nbUpdateError", [INVALID_KIND]),
    "msi": ("nbUpdateError", [INVALID_KIND]),
    "plain-text": ("nbUpdateError", [INVALID_KIND]),
    "wrong-key": ("nbUpdateError", ["The signature was created with a different key than the one provided"]),
    "download-404": ("nbUpdateError", ["`Download request failed with status: 404 Not Found`"]),
}

ARCHITECTURE = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
# Maker-signed Debian packages that are not the Nimbra 1.1.0 offered:
# scenario -> what the page hears.
NOT_NIMBRA = {
    "deb-other-name": "The update was not installed: the package is `nimbra-update-test`, not Nimbra's package "
                      "`nimbra`.",
    "deb-other-arch": "The update was not installed: the package is for the architecture `s390x`, not for "
                      f"`{ARCHITECTURE}`.",
    "deb-other-version": "The update was not installed: the package holds version `9.9.9`, not the version `1.1.0` "
                         "that the update offered.",
}


def setUpModule():
    global display, service
    if not harness.DEB_BINARY.is_file():
        raise unittest.SkipTest(f"{harness.DEB_BINARY} is not built (tests/e2e/run builds the e2e-deb preset)")
    display, service = harness.display_and_service()


def installed(package="nimbra"):
    """The installed version of the package, or None."""
    done = subprocess.run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}", package],
                          capture_output=True, text=True)
    status, _, version = done.stdout.partition(" ")
    return version if done.returncode == 0 and status == "installed" else None


def purge(package="nimbra"):
    """Takes the package off the machine, files and configuration."""
    done = subprocess.run(["dpkg", "--purge", package], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"dpkg --purge {package} failed: {done.stderr.strip()}")


def package_files(package="nimbra"):
    """What dpkg lists as the installed package's, folders included."""
    return subprocess.run(["dpkg-query", "-L", package], capture_output=True, text=True,
                          check=True).stdout.split()


def package_database():
    """Every package the machine knows, with its version and state."""
    return subprocess.run(["dpkg-query", "-W", "-f", "${Package} ${Version} ${db:Status-Abbrev}\n"],
                          capture_output=True, text=True, check=True).stdout.splitlines()


def left_behind(paths):
    """Those of the paths still on the machine, but for the root ("/.") and
    folders that another package owns too (/usr/bin, the icon theme's)."""
    left = []
    for path in sorted({os.path.normpath(path) for path in paths} - {"/"}):
        if not os.path.lexists(path):
            continue
        if os.path.isdir(path) and not os.path.islink(path) and subprocess.run(
                ["dpkg-query", "-S", path], capture_output=True).returncode == 0:
            continue
        left.append(path)
    return left


def mapped_modules(pid):
    """The program modules the process has mapped: {(path, inode)}; a file
    replaced on disk since reads "<path> (deleted)"."""
    mapped = set()
    for line in Path(f"/proc/{pid}/maps").read_text().splitlines():
        fields = line.split(maxsplit=5)
        if len(fields) == 6 and "nimbra-program.so" in fields[5]:
            mapped.add((fields[5], int(fields[4])))
    return mapped


def environment_of(pid):
    """The environment the process's program was started with, but for what
    every start replaces."""
    return sorted(entry for entry in Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
                  if entry and not entry.startswith(REPLACED_AT_START))


class DebUpdateCase(unittest.TestCase):
    """One e2e-deb Nimbra on the task page, with a temporary folder of its own."""

    needs_next_package = True

    def setUp(self):
        service.reset()
        if self.needs_next_package and not self.serves_nimbra():
            self.skipTest("the stand-in serves the test package, not Nimbra 1.1.0: tests/e2e/run makes "
                          "Nimbra's next version (NIMBRA_E2E_NEXT_DEB)")

    def serves_nimbra(self):
        service.set_update_scenario("deb")
        _, _, body = service.request("GET", "/updater/latest.json")
        service.reset()
        return b"/updater/packages/nimbra-1.1.0.deb" in body

    def hold_dpkg_lock(self):
        """Holds the machine's package lock (flock, as flock(1) takes it) until the test ends."""
        lock = open(DPKG_LOCK, "a")
        self.addCleanup(lock.close)
        fcntl.flock(lock, fcntl.LOCK_EX)
        self.addCleanup(fcntl.flock, lock, fcntl.LOCK_UN)

    def start(self, binary=harness.DEB_BINARY, user=None, extra_env=None):
        home = Path(tempfile.mkdtemp(prefix="nimbra-e2e-deb-"))
        self.temp = home / "tmp"
        self.temp.mkdir()
        env = {"TMPDIR": str(self.temp), **harness.WITHOUT_ACCESSIBILITY_BUS, **(extra_env or {})}
        self.nimbra = Nimbra(display, home=home, extra_env=env, binary=binary, user=user)
        self.addCleanup(self.nimbra.stop)
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=30)
        self.assertEqual(self.first_load["globals"]["__NIMBRA_VERSION__"], "1.0.1")

    def ask(self, button, timeout=30):
        since = service.last_seq()
        service.queue_action("click", selector=button)
        answer = service.wait_for_event(kind="update-callback", since=since, timeout=timeout)
        return answer["name"], answer["args"]

    def work_folders(self):
        return sorted(self.temp.iterdir())

    def assert_still_running_the_old_version(self):
        self.assertTrue(self.nimbra.alive())
        self.assertTrue(self.nimbra.window("main").is_viewable())
        self.assertEqual(service.run_action("read-state")["href"], service.http_origin + "/task")
        self.assertEqual(service.events(since=self.first_load["seq"], kind="page-loaded"), [])
        self.assertEqual(service.run_action("read-globals")["__NIMBRA_VERSION__"], "1.0.1")


class InstallAndRestart(DebUpdateCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("installing the package needs root (CI runs as root); not root here")
        super().setUp()
        self.hold_dpkg_lock()
        if installed() is not None:
            self.skipTest(f"nimbra {installed()} is installed on this machine; the test would replace it")
        # However the test ends, the machine is left without the package.
        self.addCleanup(lambda: installed() is not None and purge())
        # apt installs Recommends by default (pkexec): this machine's own
        # packages stay as they are, and nothing is fetched. An apt-get of
        # someone else's (a set-up installing packages) is waited for.
        self.apt_config = Path(tempfile.mkstemp(prefix="nimbra-e2e-apt-", suffix=".conf")[1])
        self.addCleanup(self.apt_config.unlink)
        self.apt_config.write_text('APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n'
                                   'DPkg::Lock::Timeout "300";\n')

    def test_installs_the_package_and_restarts_as_the_new_version(self):
        self.start(extra_env={"APT_CONFIG": str(self.apt_config)})
        self.update_and_restart()

        self.nimbra.stop()
        files = package_files()
        purge()
        self.assertIsNone(installed())
        self.assertEqual([f for f in files if os.path.isfile(f)], [])

    def test_an_installed_copy_upgrades_itself_in_place_and_restarts_as_the_new_version(self):
        """What a user has: Nimbra 1.0.1 installed from its package and
        started as /usr/bin/nimbra. apt replaces the files of the running
        program, which must keep running on the ones it loaded until it
        restarts into the new ones."""
        if not harness.DEB_PACKAGE or not Path(harness.DEB_PACKAGE).is_file():
            self.skipTest("the e2e-deb build's package is not made (tests/e2e/run makes it: NIMBRA_E2E_DEB_PACKAGE)")
        database = package_database()
        self.apt_get_install(Path(harness.DEB_PACKAGE).resolve())
        self.assertEqual(installed(), "1.0.1")
        old_files = package_files()
        [module] = [f for f in old_files if f.endswith("/nimbra-program.so")]

        self.start(binary=INSTALLED_LAUNCHER, extra_env={"APT_CONFIG": str(self.apt_config)})
        pid = self.nimbra.process.pid
        self.assertEqual(os.readlink(f"/proc/{pid}/exe"), str(INSTALLED_LAUNCHER))
        old_module = os.stat(module).st_ino
        self.assertEqual(mapped_modules(pid), {(module, old_module)})

        self.update_and_restart()
        # dpkg put new files in place of the old ones rather than writing
        # into them: the new launcher runs, and it loaded the new program.
        new_module = os.stat(module).st_ino
        self.assertNotEqual(new_module, old_module)
        self.assertEqual(mapped_modules(pid), {(module, new_module)})

        self.nimbra.stop()
        new_files = package_files()
        purge()
        self.assertIsNone(installed())
        self.assertEqual(left_behind(old_files + new_files), [])
        self.assertEqual(list(Path("/var/lib/dpkg/info").glob("nimbra.*")), [])
        self.assertEqual(package_database(), database)

    def apt_get_install(self, package):
        """Installs the package file as a user's apt-get would, without what
        it only recommends."""
        done = subprocess.run(["apt-get", "install", "-y", str(package)], capture_output=True, text=True,
                              env=dict(os.environ, APT_CONFIG=str(self.apt_config)))
        if done.returncode != 0:
            self.fail(f"apt-get install {package} failed ({done.returncode}): {done.stdout[-2000:]}"
                      f"{done.stderr[-2000:]}")

    def update_and_restart(self):
        """From the running 1.0.1: the page checks, installs, and the same
        process comes back as 1.1.0, the one instance, up to date."""
        pid = self.nimbra.process.pid
        given = environment_of(pid)
        service.set_update_scenario("deb")
        self.assertEqual(self.ask("#check-update"), AVAILABLE)

        since = service.last_seq()
        service.queue_action("click", selector="#install-update")
        # apt-get installs it (dpkg's triggers included), then the launcher it
        # installed takes the place of this process and loads the page.
        loaded = service.wait_for_event(kind="page-loaded", since=since, timeout=400)
        self.assertEqual(loaded["globals"]["__NIMBRA_VERSION__"], "1.1.0")
        self.assertEqual(loaded["globals"]["__NIMBRA_DESKTOP__"], True)
        events = service.events(since=since)
        self.assertEqual([e["name"] for e in events if e["kind"] == "package-request"], ["nimbra-1.1.0.deb"])
        # The old version told the page nothing: the new one is its answer.
        self.assertEqual([e for e in events if e["kind"] == "update-callback"], [])
        self.assertEqual([e for e in events if e["kind"] == "page-loaded"], [loaded])

        self.assertEqual(installed(), "1.1.0")
        self.assertEqual(subprocess.run([str(INSTALLED_LAUNCHER), "--version"], capture_output=True,
                                        text=True).stdout, "Nimbra 1.1.0\n")
        # The same process, now running the installed launcher; the one instance.
        self.assertTrue(self.nimbra.alive())
        self.assertEqual(self.nimbra.process.pid, pid)
        self.assertEqual(os.readlink(f"/proc/{pid}/exe"), str(INSTALLED_LAUNCHER))
        # Started as this one was: nothing the old one set for itself alone
        # (GDK_BACKEND) for the new one to take for the user's choice.
        self.assertEqual(environment_of(pid), given)
        self.assertEqual(len(self.nimbra.windows("main")), 1)
        self.assertTrue(self.nimbra.window("main").is_viewable())
        self.assertEqual(service.run_action("read-globals")["__NIMBRA_VERSION__"], "1.1.0")
        # The package's work folder went once the package tool had finished.
        self.assertEqual(self.work_folders(), [])
        # And it updates no further: 1.1.0 is what the stand-in offers.
        self.assertEqual(self.ask("#check-update"), ("nbUpdateUpToDate", ["1.1.0"]))


class RefusedUpdates(DebUpdateCase):
    """What leaves the old version running, with the page told why."""

    def test_a_tampered_package_is_refused_before_anything_is_written(self):
        self.hold_dpkg_lock()
        before = installed()
        self.start()
        service.set_update_scenario("deb-flipped-bit")
        since = service.last_seq()
        self.assertEqual(self.ask("#install-update"), ("nbUpdateError", [TAMPERED]))
        self.assertEqual([e["name"] for e in service.events(since=since, kind="package-request")],
                         ["nimbra-1.1.0-flipped.deb"])
        self.assertEqual(self.work_folders(), [])
        self.assertEqual(installed(), before)
        self.assert_still_running_the_old_version()

    def test_packages_it_cannot_install_are_refused_and_nothing_is_written(self):
        self.hold_dpkg_lock()
        before = installed()
        self.start()
        for scenario, expected in NOT_INSTALLED.items():
            with self.subTest(scenario=scenario):
                service.set_update_scenario(scenario)
                self.assertEqual(self.ask("#install-update"), expected)
                self.assertEqual(self.work_folders(), [])
        self.assertEqual(installed(), before)
        self.assert_still_running_the_old_version()

    def test_a_signed_package_that_is_not_the_offered_nimbra_never_reaches_the_package_tool(self):
        """Maker-signed, but of another name, architecture or version: dpkg-deb
        reads it, the page is told, the elevator is never asked (it would
        record it), and asking again downloads and refuses again, nothing more."""
        self.hold_dpkg_lock()
        before = installed()
        record = self.start_with_recording_elevator()
        for scenario, text in NOT_NIMBRA.items():
            with self.subTest(scenario=scenario):
                service.set_update_scenario(scenario)
                since = service.last_seq()
                for _ in range(3):
                    self.assertEqual(self.ask("#install-update"), ("nbUpdateError", [text]))
                self.assertEqual(len(service.events(since=since, kind="package-request")), 3)
                self.assertFalse(record.exists())
                self.assertEqual(self.work_folders(), [])
        self.assertEqual(installed(), before)
        self.assert_still_running_the_old_version()

    def test_a_refused_elevation_is_told_to_the_page(self):
        """The user says no to the password prompt: pkexec exits 126. The
        e2e-deb build elevates through the tests' stand-in for it, which
        writes down what it was asked to run."""
        self.hold_dpkg_lock()
        before = installed()
        record = self.start_with_recording_elevator()
        service.set_update_scenario("deb")

        self.assertEqual(self.ask("#install-update"), ("nbUpdateError", [REFUSED]))
        asked = record.read_text().splitlines()
        self.assertEqual(asked[:6], [str(harness.DEB_ELEVATOR), "/usr/bin/apt-get", "-o", "DPkg::Lock::Timeout=120",
                                     "install", "-y"])
        # The verified package, in its private work folder while the tool ran.
        package = Path(asked[6])
        self.assertEqual((package.parent.parent, package.name), (self.temp, "Nimbra-1.1.0.deb"))
        self.assertRegex(package.parent.name, r"^Nimbra-1\.1\.0-updater-[A-Za-z0-9]{6}$")
        self.assertEqual(asked[7:], ["package present"])
        # Refused or not, the folder goes once the tool has finished.
        self.assertEqual(self.work_folders(), [])
        self.assertEqual(installed(), before)
        self.assert_still_running_the_old_version()

    def start_with_recording_elevator(self):
        """Starts the e2e-deb build as a user who elevates (nobody, when the
        tests run as root) through the refusing stand-in for pkexec; returns
        the file where it writes down what it was asked to run."""
        self.place_refusing_elevator()
        if os.geteuid() == 0:
            # Root installs without asking; a user's copy elevates. The user
            # reaches a copy of the build, since the clone may be private.
            user, binary = NOBODY, self.copy_for_another_user()
            bus, address = harness.start_session_bus(run_as=("setpriv", f"--reuid={NOBODY[0]}",
                                                              f"--regid={NOBODY[1]}", "--clear-groups", "--"))
            self.addCleanup(bus.stdout.close)
            self.addCleanup(bus.wait, 5)
            self.addCleanup(bus.terminate)
            env = {"DBUS_SESSION_BUS_ADDRESS": address}
        else:
            user, binary, env = None, harness.DEB_BINARY, {}
        record = Path(tempfile.mkdtemp(prefix="nimbra-e2e-elevator-record-"))
        self.addCleanup(shutil.rmtree, record, True)
        if user:
            os.chown(record, *user)
        env["NIMBRA_E2E_ELEVATOR_RECORD"] = str(record / "asked")
        self.start(binary=binary, user=user, extra_env=env)
        return record / "asked"

    def place_refusing_elevator(self):
        """Puts the stand-in pkexec where the e2e-deb build looks for it."""
        folder = harness.DEB_ELEVATOR.parent
        folder.mkdir(mode=0o755, exist_ok=True)
        owner = folder.lstat()
        if owner.st_uid != os.geteuid() or owner.st_mode & 0o022 or folder.is_symlink():
            self.fail(f"{folder} belongs to someone else or others may write to it; remove it")
        shutil.copyfile(REFUSING_PKEXEC, harness.DEB_ELEVATOR)
        harness.DEB_ELEVATOR.chmod(0o755)
        folder.chmod(0o755)
        self.addCleanup(shutil.rmtree, folder, True)

    def copy_for_another_user(self):
        """The launcher and its program in a folder that everyone may read."""
        folder = Path(tempfile.mkdtemp(prefix="nimbra-e2e-deb-build-"))
        self.addCleanup(shutil.rmtree, folder, True)
        folder.chmod(0o755)
        for name in ("nimbra", "nimbra-program.so"):
            shutil.copy2(harness.DEB_BINARY.parent / name, folder / name)
        shutil.copytree(harness.DEB_BINARY.parent / "web-extensions", folder / "web-extensions")
        return folder / "nimbra"


if __name__ == "__main__":
    unittest.main()
