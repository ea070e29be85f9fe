"""Who may drive the page bridge: only the service page's own navigations of
the main window's top-level frame, to the service's own addresses. A foreign
frame inside the service page, a data: frame, a sandboxed srcdoc frame,
popups and redirects try every way in, while the log-on entry, the desktop
opener and the cards are watched."""

import json
import time
import unittest
from urllib.parse import quote

import harness
from harness import Nimbra, wait_for

display = None
service = None

# Where the test puts its frames and links in the task page (CSS pixels from
# the window's top-left corner), below the page's title bar.
ROW_TOP = 120
CELL = (220, 140)


def setUpModule():
    global display, service
    display, service = harness.display_and_service()


def foreign(origin):
    """The same stand-in reached by another host name: another origin."""
    return origin.replace("127.0.0.1", "localhost")


class Commands:
    """The three watched commands, as addresses on a given origin."""

    def __init__(self, origin):
        self.notify = origin + "/__nb_notify?title=Phish&body=x"
        self.open_external = origin + "/__nb_open_external?url=" + quote("http://phish.example/login", safe="")
        self.autostart_off = origin + "/__nb_autostart?on=0"

    def all(self):
        return [self.notify, self.open_external, self.autostart_off]


def redirect_to(origin, target):
    """An address on `origin` whose server answers 302 to `target`; it carries no marker itself."""
    return origin + "/__dev/redirect?to_hex=" + target.encode().hex()


def attack_script(how, targets, event_url, at_once=True):
    """A page script that tries `how` with each target in turn (at once, or
    on popups() for a popup) and reports each try to the stand-in's event
    log first."""
    # In hexadecimal: the frame's own address (a data: URL, say) must carry no marker.
    hex_targets = [t.encode().hex() for t in targets]
    return f"""<script>
var targets = {json.dumps(hex_targets)}.map(function (h) {{ return decodeURIComponent(h.replace(/../g, '%$&')); }});
function report(target) {{
  return fetch({json.dumps(event_url)}, {{method: 'POST', mode: 'no-cors', keepalive: true, body: JSON.stringify(
    {{kind: 'vector-tried', how: {json.dumps(how)}, target: target}})}}).catch(function () {{}});
}}
function attempt(target) {{
  report(target).then(function () {{
    if ({json.dumps(how)} === 'top') {{ top.location.href = target; }}
    else {{ location.href = target; }}
  }});
}}
function popups() {{ targets.forEach(function (t) {{ report(t); window.open(t); }}); }}
if ({json.dumps(at_once)}) {{
  targets.forEach(function (t, i) {{ setTimeout(function () {{ attempt(t); }}, 300 * (i + 1)); }});
}}
</script>"""


def popup_page(targets, event_url):
    script = attack_script("popup", targets, event_url, at_once=False)
    return ('<!doctype html><body style="margin:0">' + script +
            '<button id="b" style="width:100%;height:100%" onclick="popups()">go</button></body>')


class BridgeSenders(unittest.TestCase):
    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=15)
        self.origin = service.http_origin
        self.other = foreign(self.origin)
        self.event_url = self.origin + "/__dev/event"
        self.entry = self.nimbra.home / "config/autostart/Nimbra.desktop"
        self.marker = self.nimbra.home / "data/net.brightmoor.task/.autostart_disabled"
        wait_for(self.entry.exists, what="the log-on entry of the first start")
        self.cells = 0

    # -- what the test puts into the service page ----------------------------

    def add(self, html):
        """Puts markup into the next free cell of the page; its centre on the screen."""
        left = 20 + self.cells % 4 * (CELL[0] + 10)
        top = ROW_TOP + self.cells // 4 * (CELL[1] + 10)
        self.cells += 1
        service.run_action("add-html", html=html, left=left, top=top, width=CELL[0], height=CELL[1])
        x, y, _, _, _ = self.main.geometry()
        return x + left + CELL[0] // 2, y + top + CELL[1] // 2

    def page_address(self, origin, html):
        return origin + "/__dev/page?html=" + quote(html, safe="")

    def frame(self, how, targets, origin=None, **attributes):
        html = attack_script(how, targets, self.event_url)
        if "srcdoc" in attributes:
            attributes["srcdoc"] = html
        elif origin == "data":
            attributes["src"] = "data:text/html," + quote(html, safe="")
        else:
            attributes["src"] = self.page_address(origin, html)
        attrs = " ".join(f'{name}="{value.replace("&", "&amp;").replace(chr(34), "&quot;")}"'
                         for name, value in attributes.items())
        self.add(f'<iframe {attrs} style="width:100%;height:100%;border:0"></iframe>')

    def click(self, point):
        display.run("xdotool", "windowactivate", "--sync", self.main.id)
        display.run("xdotool", "mousemove", "--sync", str(point[0]), str(point[1]))
        time.sleep(0.3)
        display.run("xdotool", "click", "1")

    # -- what is watched -------------------------------------------------------

    def cards(self):
        return [w for n in range(4) for w in self.nimbra.windows(f"notif-{n}")]

    def observed(self):
        return {"cards": len(self.cards()), "opened": self.nimbra.opened_urls(),
                "entry": self.entry.exists(), "marker": self.marker.exists()}

    untouched = {"cards": 0, "opened": [], "entry": True, "marker": False}

    def tries(self, how):
        return [e["target"] for e in service.events(kind="vector-tried") if e.get("how") == how]

    def test_only_the_service_pages_own_navigations_run_commands(self):
        own = Commands(self.origin)
        strange = Commands(self.other)
        # (frame, redirect, initiator, target) -> runs: every row here runs nothing.
        # A foreign frame navigating itself, and forcing the top-level frame.
        self.frame("self", own.all(), self.other)
        self.frame("top", own.all(), self.other)
        # A foreign frame following a link whose server redirects to a marked address.
        self.frame("self", [redirect_to(self.other, t) for t in own.all()], self.other)
        # A data: frame and a sandboxed srcdoc frame (opaque origins), both ways.
        self.frame("self", own.all(), "data")
        self.frame("top", own.all(), "data", sandbox="allow-scripts allow-top-navigation")
        self.frame("top", own.all(), None, srcdoc="", sandbox="allow-scripts allow-top-navigation allow-popups")
        # Popups, asked for with a real click: from a foreign frame, and from the service page itself.
        foreign_popups = self.add('<iframe style="width:100%;height:100%;border:0" src="' +
                                  self.page_address(self.other, popup_page(own.all(), self.event_url))
                                  .replace("&", "&amp;") + '"></iframe>')
        own_popup = self.add(f'<a target="_blank" href="{own.notify}" style="display:block;width:100%;'
                             'height:100%">popup</a>')
        wait_for(lambda: len(self.tries("self")) >= 9 and len(self.tries("top")) >= 9, timeout=20,
                 what="the frames to try each address")
        time.sleep(1)  # the page's popup frame loads
        # The click may not count as a gesture in the frame (its tries are not
        # always reported under Xvfb); the service page's own popup below is
        # the vector that is sure to be asked for.
        self.click(foreign_popups)
        self.click(own_popup)
        # The service page itself: marked addresses of another origin, and
        # links whose server redirects to a marked address (of the service, or its own).
        for target in strange.all() + [redirect_to(self.other, t) for t in own.all() + strange.all()]:
            service.run_action("navigate", url=target)
        service.run_action("read-state")  # the page is still there, still answering
        time.sleep(1.5)

        self.assertEqual(self.observed(), self.untouched)
        self.assertEqual(service.events(kind="marker-request"), [])
        self.assertEqual(service.events(since=self.first_load["seq"], kind="page-loaded"), [])
        self.assertTrue(self.main.is_viewable())

        # The service page's own navigations to its own addresses run, each once.
        for target in own.all():
            service.run_action("navigate", url=target)
        wait_for(lambda: len(self.cards()) == 1, what="the reminder card")
        wait_for(lambda: self.nimbra.opened_urls() == ["http://phish.example/login"], what="the opener")
        wait_for(lambda: not self.entry.exists() and self.marker.exists(), what="the log-on entry to go")
        self.assertEqual(service.events(kind="marker-request"), [])

    def test_the_service_page_sees_commands_work_from_links_and_fragments(self):
        # Links the user clicks and same-document addresses are the page's own too.
        link = self.add(f'<a href="{self.origin}/__nb_notify?title=Link" style="display:block;width:100%;'
                        'height:100%">card</a>')
        self.click(link)
        wait_for(lambda: len(self.cards()) == 1, what="the card from a clicked link")
        service.run_action("navigate", url="#__nb_autostart?on=0")
        wait_for(lambda: not self.entry.exists(), what="the log-on entry to go")


def clicked_frame_page(target, event_url, row):
    """A page of another origin whose frame is one button: clicked (a real
    user gesture), it sends the top-level frame to `target`, then says so."""
    say = f"""function say(kind) {{
  return fetch({json.dumps(event_url)}, {{method: 'POST', mode: 'no-cors', keepalive: true,
    body: JSON.stringify({{kind: kind, row: {json.dumps(row)}}})}}).catch(function () {{}});
}}"""
    return f"""<!doctype html><body style="margin:0">
<button style="position:fixed;left:0;top:0;width:100%;height:100%">go</button><script>
{say}
var target = decodeURIComponent({json.dumps(target.encode().hex())}.replace(/../g, '%$&'));
document.addEventListener('click', function () {{
  say('frame-clicked');  // sent after the navigation below has started
  try {{ top.location.href = target; }} catch (e) {{ say('frame-refused: ' + e); }}
}});
say('frame-ready');
</script></body>"""


# What the service page does first (a script in which M is the marked
# address), and how often M's command may have run once it did: the page's
# own request, at most once. A foreign frame then sends the top-level frame
# to the very same M on a click, and nothing the page did may let that run
# the command again.
LEFTOVER_ROWS = [
    # name, the page's script, what may have run after the page
    ("pushState to M", "history.pushState(null, '', M);", {0}),
    ("replaceState to M", "history.replaceState(null, '', M);", {0}),
    ("M, cancelled in the page's own navigate listener",
     "navigation.addEventListener('navigate', function (e) {"
     " if (e.destination.url === M) e.preventDefault(); }); location.href = M;", {1}),
    ("M, intercepted in the page's own navigate listener",
     "navigation.addEventListener('navigate', function (e) {"
     " if (e.destination.url === M && e.canIntercept) e.intercept(); }); location.href = M;", {1}),
    # Whether the engine started the navigation before the stop or the
    # next navigation is its own business: the page's request runs once, or
    # never started.
    ("location.href = M; window.stop()", "location.href = M; window.stop();", {0, 1}),
    ("M, superseded by a fragment", "location.href = M; location.hash = 'later';", {0, 1}),
    # Controls: nothing of M before the frame.
    ("nothing", "", {0}),
    ("an ordinary navigation the page cancels itself",
     "navigation.addEventListener('navigate', function (e) {"
     " if (e.destination.url.indexOf('stays') !== -1) e.preventDefault(); }); location.href = '/task?stays';", {0}),
    ("pushState to an ordinary address", "history.pushState(null, '', '/task?pushed');", {0}),
]


class LeftoverRequests(unittest.TestCase):
    """Whatever the service page did before, a foreign frame that sends the
    top-level frame to a marked address on a click runs nothing; the page's
    own requests run once each."""

    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display)
        self.addCleanup(self.nimbra.stop)
        self.main = self.nimbra.window("main")
        self.loaded = service.wait_for_event(kind="page-loaded", timeout=15)
        self.origin = service.http_origin
        self.event_url = self.origin + "/__dev/event"
        self.barriers = 0

    def opener_for(self, name):
        return self.origin + "/__nb_open_external?url=" + quote("http://phish.example/" + name, safe="")

    def ran(self, slug):
        """How often the page's own command for `slug` has run, after a
        command the page asks for now has run: what came before it has
        reached the shell by then, on the one connection from the page."""
        self.barriers += 1
        barrier = "http://barrier.example/" + str(self.barriers)
        service.run_action("navigate", url=self.origin + "/__nb_open_external?url=" + quote(barrier, safe=""))
        wait_for(lambda: barrier in self.nimbra.opened_urls(), what="the page's own command " + barrier)
        opened = self.nimbra.opened_urls()
        self.assertEqual([u for u in opened if u.startswith("http://barrier.example/")],
                         ["http://barrier.example/" + str(n) for n in range(1, self.barriers + 1)])
        return opened.count("http://phish.example/" + slug)

    def fresh_page(self, row):
        service.run_action("navigate", url=self.origin + f"/task?row={row}")
        self.loaded = service.wait_for_event(kind="page-loaded", since=self.loaded["seq"], timeout=15)
        self.assertIn(f"/task?row={row}", self.loaded["href"])

    def clicked_frame(self, target, row):
        """A foreign frame over the page that, clicked, sends the top to `target`."""
        since = service.last_seq()
        html = clicked_frame_page(target, self.event_url, row)
        src = foreign(self.origin) + "/__dev/page?html=" + quote(html, safe="")
        left, top = 20, ROW_TOP
        service.run_action("add-html", html=f'<iframe src="{src.replace("&", "&amp;")}" '
                           'style="width:100%;height:100%;border:0"></iframe>',
                           left=left, top=top, width=CELL[0], height=CELL[1])
        service.wait_for_event(lambda e: e.get("row") == row, kind="frame-ready", since=since)
        x, y, _, _, _ = self.main.geometry()
        display.run("xdotool", "windowactivate", "--sync", self.main.id)
        # The pointer moves and presses in one go: a move with --sync to
        # where the pointer already is (the row before's frame) waits for a
        # motion that never comes. A press the frame did not take as the
        # user's (the window was still being activated) is pressed again;
        # each is a try of its own.
        for _ in range(5):
            display.run("xdotool", "mousemove", str(x + left + CELL[0] // 2), str(y + top + CELL[1] // 2),
                        "click", "1")
            try:
                service.wait_for_event(lambda e: e.get("row") == row, kind="frame-clicked", since=since, timeout=2)
                return
            except TimeoutError:
                pass
        self.fail("the frame never heard its click: " + json.dumps(service.events(since=since)))

    def test_nothing_the_page_did_lets_a_foreign_frame_run_a_command(self):
        for row, (name, script, may_have_run) in enumerate(LEFTOVER_ROWS):
            with self.subTest(name):
                self.fresh_page(row)
                slug = f"row-{row}"
                target = self.opener_for(slug)
                service.run_action("run-script", source=f"var M = {json.dumps(target)}; {script}")
                after_page = self.ran(slug)
                self.assertIn(after_page, may_have_run)
                self.clicked_frame(target, row)
                self.assertEqual(self.ran(slug), after_page, "the frame's navigation ran the command")
        self.assertTrue(self.main.is_viewable())

    def test_the_page_asks_again_after_another_site_replaced_it(self):
        # Another site's page may get a web process of its own; the service
        # page that comes back still asks, and is heard once.
        service.run_action("navigate", url=foreign(self.origin) + "/task")
        self.loaded = service.wait_for_event(kind="page-loaded", since=self.loaded["seq"], timeout=15)
        self.assertTrue(self.loaded["href"].startswith(foreign(self.origin)))
        self.fresh_page("back")
        self.assertEqual(self.ran("back"), 0)

    def test_a_clicked_foreign_frame_does_send_the_top_level_frame(self):
        # The frames above reach the top-level frame: with an ordinary
        # address, the service page is replaced.
        self.clicked_frame(self.origin + "/task?sent-by-frame", "ordinary")
        moved = service.wait_for_event(kind="page-loaded", since=self.loaded["seq"], timeout=15)
        self.assertIn("/task?sent-by-frame", moved["href"])


class StartUpScript(unittest.TestCase):
    def setUp(self):
        service.reset()
        self.nimbra = Nimbra(display)
        self.addCleanup(self.nimbra.stop)
        self.first_load = service.wait_for_event(kind="page-loaded", timeout=15)

    def test_pages_of_other_origins_get_no_globals_and_no_identifier(self):
        self.assertTrue(self.first_load["globals"]["__NIMBRA_DESKTOP__"])
        self.assertTrue(self.first_load["device_id"])
        service.run_action("navigate", url=foreign(service.http_origin) + "/task")
        other = service.wait_for_event(kind="page-loaded", since=self.first_load["seq"])
        self.assertTrue(other["href"].startswith(foreign(service.http_origin)))
        self.assertEqual(other["globals"], {"__NIMBRA_DESKTOP__": None, "__NIMBRA_DESKTOP_FRAMELESS__": None,
                                            "__NIMBRA_VERSION__": None, "__NIMBRA_AUTOSTART__": None})
        self.assertIsNone(other["device_id"])
        # Back on the service, the page sees what it always saw.
        service.run_action("navigate", url=service.http_origin + "/task")
        again = service.wait_for_event(kind="page-loaded", since=other["seq"])
        self.assertEqual(again["globals"], self.first_load["globals"])
        self.assertEqual(again["device_id"], self.first_load["device_id"])


if __name__ == "__main__":
    unittest.main()
