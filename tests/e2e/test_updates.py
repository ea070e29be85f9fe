"""Updates as the task page asks for them: checks and installs against the
stand-in's manifests and packages, answered through the page's callbacks."""

import re
import unittest

import harness
from harness import Nimbra

display = None
service = None

NO_RELEASE = "Could not fetch a valid release JSON from the remote"
AVAILABLE = ("nbUpdateAvailable", ["1.1.0", "Fixes"])
# The e2e build is built from source: it records no installer kind, asks for
# the linux-x86_64 entry, and answers an install with how to update it,
# before it fetches anything.
UNPACKAGED = ("nbUpdateError", ["This copy of Nimbra was built from source, so it cannot install updates itself. "
                                "To update it, build the new version from source, or install Nimbra's Debian "
                                "package, which updates itself."])

# Scenario: (what a check hears, what an install hears).
CASES = {
    "newer": (AVAILABLE, UNPACKAGED),
    "up-to-date": (("nbUpdateUpToDate", ["1.0.1"]), UNPACKAGED),
    "status-204": (("nbUpdateUpToDate", ["1.0.1"]), UNPACKAGED),
    "status-404": (("nbUpdateError", [NO_RELEASE]), UNPACKAGED),
    "status-500": (("nbUpdateError", [NO_RELEASE]), UNPACKAGED),
    "notes-escaping": (("nbUpdateAvailable", ["1.1.0", "Line one\nIt's \\fixed"]), UNPACKAGED),
    "wrong-key": (AVAILABLE, UNPACKAGED),
    "flipped-bit": (AVAILABLE, UNPACKAGED),
    "download-404": (AVAILABLE, UNPACKAGED),
    # Offered its Debian package, a source build still installs nothing.
    "deb": (AVAILABLE, UNPACKAGED),
    # A Linux copy never takes the Windows entry.
    "msi-platform-only": (("nbUpdateError", ['None of the fallback platforms `["linux-x86_64"]` were found in the '
                                             'response `platforms` object']), UNPACKAGED),
    # The JSON reader's own words follow the prefix.
    "html-body": (("nbUpdateError", [re.compile(r"error decoding response body: .+")]), UNPACKAGED),
}


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


class PageAsksForUpdates(unittest.TestCase):
    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=15)

    def ask(self, button):
        """Presses the button; the page's callback as (name, arguments) and the
        server's events of the task."""
        since = service.last_seq()
        service.queue_action("click", selector=button)
        answer = service.wait_for_event(kind="update-callback", since=since, timeout=20)
        server = [e for e in service.events(since=since) if e.get("source") == "server"]
        return (answer["name"], answer["args"]), server

    def assert_still_running(self):
        self.assertTrue(self.nimbra.alive())
        self.assertTrue(self.main.is_viewable())
        self.assertEqual(service.run_action("read-state")["href"], service.http_origin + "/task")
        self.assertEqual(service.events(since=self.first_load["seq"], kind="page-loaded"), [])

    def test_check_and_install_in_every_scenario(self):
        for scenario, (checked, installed) in CASES.items():
            service.set_update_scenario(scenario)
            for button, expected in (("#check-update", checked), ("#install-update", installed)):
                with self.subTest(scenario=scenario, button=button):
                    (name, args), server = self.ask(button)
                    self.assertEqual(name, expected[0])
                    self.assertEqual(len(args), len(expected[1]))
                    for arg, wanted in zip(args, expected[1]):
                        if isinstance(wanted, re.Pattern):
                            self.assertRegex(arg, wanted)
                        else:
                            self.assertEqual(arg, wanted)
                    # Each check fetches the manifest afresh; an install
                    # fetches nothing at all.
                    if button == "#install-update":
                        self.assertEqual(server, [])
                    else:
                        self.assertEqual([e["kind"] for e in server], ["manifest-request"])
                        self.assertEqual(server[0]["update_scenario"], scenario)
        self.assert_still_running()

    def test_two_checks_at_once_share_one_request_and_get_an_answer_each(self):
        service.set_update_scenario("newer", delay_ms=1000)
        since = service.last_seq()
        service.queue_action("click", selector="#check-update")
        service.queue_action("click", selector="#check-update")
        first = service.wait_for_event(kind="update-callback", since=since, timeout=20)
        second = service.wait_for_event(kind="update-callback", since=first["seq"], timeout=20)
        for answer in (first, second):
            self.assertEqual((answer["name"], answer["args"]), AVAILABLE)
        # The second check came while the first waited on the server: it
        # started no request of its own and heard the first one's outcome.
        self.assertEqual(len(service.events(since=since, kind="manifest-request")), 1)
        # A check after that asks the server again.
        (name, args), server = self.ask("#check-update")
        self.assertEqual((name, args), AVAILABLE)
        self.assertEqual([e["kind"] for e in server], ["manifest-request"])
        self.assert_still_running()

if __name__ == "__main__":
    unittest.main()
