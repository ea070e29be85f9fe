"""Downloads from the task page: into the user's download folder, never over
a file that is there, and the user is told where the file went, or that the
download failed."""

import unittest
from urllib.parse import quote

import harness
from harness import Nimbra, wait_for, x11

display = None
service = None


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


class Downloads(unittest.TestCase):
    def start(self, download_dir=True):
        """Nimbra whose user has a download folder (XDG_DOWNLOAD_DIR), or none."""
        service.reset()
        self.nimbra = Nimbra(display)
        self.addCleanup(self.nimbra.stop)
        home = self.nimbra.home
        if download_dir:
            # GLib reads it when asked first, which is at the first download.
            (home / "config").mkdir(exist_ok=True)
            (home / "config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Fetched"\n')
        self.nimbra.window("main")
        service.wait_for_event(kind="page-loaded", timeout=15)
        return home / "Fetched" if download_dir else home

    def download(self, name, drop=False):
        url = "/__dev/download?name=" + quote(name) + ("&drop=1" if drop else "")
        service.queue_action("navigate", url=url)

    def notice(self, title):
        def shown():
            windows = [w for w in self.nimbra.windows("download") if w.is_viewable()]
            return windows and f'"{title}"' in windows[0].prop("_NET_WM_NAME") and windows[0]
        return wait_for(shown, timeout=15, what=f"the notice {title}")

    def files(self, folder):
        return sorted(p.name for p in folder.iterdir() if p.is_file() and p.suffix in (".pdf", ".bin"))

    def test_the_same_file_twice_gives_two_files_in_the_download_folder(self):
        for has_folder in (True, False):
            with self.subTest(download_dir=has_folder):
                folder = self.start(download_dir=has_folder)
                body = ("report.pdf\n" * 64).encode()
                self.download("report.pdf")
                self.notice("Download complete")
                wait_for(lambda: self.files(folder) == ["report.pdf"], what="the first file")
                first = self.nimbra.windows("download")[0]
                x11.send_net_close_window(display.name, first.id)
                wait_for(lambda: not first.exists(), what="the notice to close")
                self.download("report.pdf")
                self.notice("Download complete")
                wait_for(lambda: self.files(folder) == ["report (1).pdf", "report.pdf"], what="the second file")
                for name in self.files(folder):
                    self.assertEqual((folder / name).read_bytes(), body, name)
                # The page stayed where it was.
                self.assertTrue(self.nimbra.window("main").is_viewable())
                self.nimbra.stop()

    def test_a_download_the_server_drops_is_reported_and_leaves_no_file(self):
        folder = self.start()
        self.download("broken.bin", drop=True)
        self.notice("Download failed")
        self.assertEqual(self.files(folder) if folder.exists() else [], [])
        self.assertTrue(self.nimbra.alive())


if __name__ == "__main__":
    unittest.main()
