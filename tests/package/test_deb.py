"""The Debian package as a user's system gets it: what it holds, what it
says about itself, what an install puts where and a removal takes away, and
what Debian's checkers make of it. tests/package/run makes the package and
names it in NIMBRA_DEB."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

DEB = Path(os.environ["NIMBRA_DEB"])
ID = "net.brightmoor.task"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
TRIPLET = subprocess.run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"], capture_output=True, text=True,
                         check=True).stdout.strip()


def run(*command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def expected_files():
    files = {
        "usr/bin/nimbra",
        f"usr/lib/{TRIPLET}/nimbra/nimbra-program.so",
        f"usr/lib/{TRIPLET}/nimbra/web-extensions/nimbra-web-extension.so",
        f"usr/share/applications/{ID}.desktop",
        f"usr/share/metainfo/{ID}.metainfo.xml",
        "usr/share/man/man1/nimbra.1.gz",
        "usr/share/doc/nimbra/copyright",
        "usr/share/doc/nimbra/changelog.gz",
        f"usr/share/icons/hicolor/scalable/apps/{ID}.svg",
        f"usr/share/icons/hicolor/128x128/status/{ID}-tray.png",
    }
    files.update(f"usr/share/icons/hicolor/{n}x{n}/apps/{ID}.png" for n in ICON_SIZES)
    return files


class Contents(unittest.TestCase):
    def test_holds_exactly_the_installed_files(self):
        listing = run("dpkg-deb", "--contents", str(DEB), check=True).stdout.splitlines()
        files = {line.split()[-1].removeprefix("./") for line in listing if line.startswith("-")}
        self.assertEqual(files, expected_files())
        owners = {line.split()[1] for line in listing}
        self.assertEqual(owners, {"root/root"})

    def test_control_names_the_package_and_its_libraries(self):
        fields = {}
        for line in run("dpkg-deb", "--field", str(DEB), check=True).stdout.splitlines():
            if not line.startswith(" "):
                key, _, value = line.partition(": ")
                fields[key] = value
        self.assertEqual((fields["Package"], fields["Version"]), ("nimbra", "1.0.1"))
        self.assertEqual(fields["Architecture"], run("dpkg", "--print-architecture").stdout.strip())
        # From dpkg-shlibdeps: what the launcher, the program and its web-process extension load.
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for library in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0",
                        "libcurl4", "libsodium23", "libzip4", "libdbusmenu-glib4"):
            with self.subTest(library=library):
                self.assertIn(library, depends)
        # Updates install through polkit when Nimbra does not run as root;
        # text fields are spell-checked with a hunspell dictionary.
        self.assertEqual(fields["Recommends"], "pkexec, hunspell-en-us | hunspell-dictionary")

    def test_icons_are_drawn_at_their_sizes(self):
        with tempfile.TemporaryDirectory() as folder:
            run("dpkg-deb", "-x", str(DEB), folder, check=True)
            for size in ICON_SIZES:
                with self.subTest(size=size):
                    icon = Path(folder) / f"usr/share/icons/hicolor/{size}x{size}/apps/{ID}.png"
                    described = run("file", "-b", str(icon)).stdout
                    self.assertIn(f"PNG image data, {size} x {size}, 8-bit/color RGBA", described)


class Installed(unittest.TestCase):
    """Installed with dpkg into a throwaway root with a database of its own."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="nimbra-deb-root-"))
        self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.admin = self.root / "var/lib/dpkg"
        for folder in ("info", "updates", "triggers"):
            (self.admin / folder).mkdir(parents=True)
        (self.admin / "status").touch()
        self.dpkg("--install", str(DEB))

    def dpkg(self, *arguments):
        # Its dependencies are this machine's, not the empty root's.
        return run("dpkg", f"--root={self.root}", f"--admindir={self.admin}", "--force-not-root",
                   "--force-depends", "--force-script-chrootless", "--log=/dev/null", *arguments, check=True)

    def installed_files(self):
        return {str(p.relative_to(self.root)) for p in self.root.rglob("*")
                if (p.is_file() or p.is_symlink()) and not p.is_relative_to(self.root / "var")}

    def test_puts_its_files_in_place_and_takes_them_away_again(self):
        self.assertEqual(self.installed_files(), expected_files())
        self.assertIn("/usr/bin/nimbra", self.dpkg("--listfiles", "nimbra").stdout.splitlines())
        self.dpkg("--purge", "nimbra")
        self.assertEqual(self.installed_files(), set())
        left = [p for p in (self.root / "usr").rglob("*")] if (self.root / "usr").exists() else []
        self.assertEqual(left, [])

    def test_the_launcher_finds_its_program_in_the_library_folder(self):
        launcher = self.root / "usr/bin/nimbra"
        with tempfile.TemporaryDirectory() as home:
            runtime = Path(home) / "runtime"
            runtime.mkdir(mode=0o700)
            env = {"PATH": os.environ["PATH"], "HOME": home, "XDG_RUNTIME_DIR": str(runtime)}
            version = run(str(launcher), "--version", env=env, timeout=30)
            self.assertEqual(version.stdout, "Nimbra 1.0.1\n")
            # No display: the program was loaded, and says what it misses.
            started = run(str(launcher), env=env, timeout=60)
        self.assertNotEqual(started.returncode, 0)
        self.assertIn("nimbra: error while running Nimbra: cannot open the display", started.stderr)

    def test_desktop_entry_and_metainfo_pass_their_validators(self):
        share = self.root / "usr/share"
        entry = share / f"applications/{ID}.desktop"
        checks = [
            ("desktop-file-validate", str(entry)),
            ("appstreamcli", "validate", "--no-net", "--pedantic", str(share / f"metainfo/{ID}.metainfo.xml")),
            ("man", "--warnings", "-l", "-Tutf8", "-Z", str(share / "man/man1/nimbra.1.gz")),
        ]
        for command in checks:
            with self.subTest(command=command[0]):
                done = run(*command, env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                if command[0] == "desktop-file-validate":
                    self.assertEqual(done.stdout + done.stderr, "")
                if command[0] == "man":
                    self.assertEqual(done.stderr, "")
        text = entry.read_text()
        for line in ("Name=Nimbra", f"Icon={ID}", f"StartupWMClass={ID}", "Exec=nimbra",
                     "Comment=Turn tasks into lasting habits", "Categories=Office;ProjectManagement;"):
            with self.subTest(line=line):
                self.assertIn(line + "\n", text)


    def test_manual_page_lists_the_keys_and_where_the_data_lives(self):
        page = self.root / "usr/share/man/man1/nimbra.1.gz"
        done = run("man", "-l", "-Tutf8", str(page), env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200"))
        self.assertEqual(done.returncode, 0, done.stderr)
        # Plain text: without the overstrikes and colours of bold and italics.
        text = re.sub(r"\x1b\[[0-9;]*m", "", re.sub(r".\x08", "", done.stdout))
        sections = re.split(r"\n(?=[A-Z][A-Z ]+\n)", text)
        keys = next(s for s in sections if s.startswith("KEYS"))
        for key in ("F5, Ctrl+R", "Ctrl+Q", "Ctrl+plus (or Ctrl+=)", "Ctrl+minus", "Ctrl+0", "Ctrl+scroll wheel"):
            with self.subTest(key=key):
                self.assertIn(key, keys)
        files = next(s for s in sections if s.startswith("FILES"))
        for path in (f"$XDG_DATA_HOME/{ID}/device-id", f"$XDG_DATA_HOME/{ID}/webkit/",
                     f"$XDG_CACHE_HOME/{ID}/webkit/", "$XDG_CONFIG_HOME/autostart/Nimbra.desktop"):
            with self.subTest(path=path):
                self.assertIn(path, files)


class Lintian(unittest.TestCase):
    def test_no_errors(self):
        done = run("lintian", "--tag-display-limit", "0", "--display-level", ">=info", str(DEB))
        tags = [line for line in done.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        errors = [t for t in tags if t.startswith("E: ")]
        # Warnings and notes are for people to weigh; the run shows them.
        for tag in tags:
            if not tag.startswith("E: "):
                print(tag)
        self.assertEqual(errors, [], done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
