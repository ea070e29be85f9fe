#!/usr/bin/env python3
"""The desktop's default web browser while the tests run: it writes down
every address it is handed and, when told to follow sign-in, does what a
user does on the service's connect page: takes its "Continue" link back to
Nimbra's loopback listener. What the listener answers is written down too.

    recording_browser.py <home> [--follow-sign-in] <url>
"""

import html
import json
import os
import re
import sys
import urllib.error
import urllib.request
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

OPENED_FILE = "opened-urls.txt"
# One line per start: the descriptors it was started with ("0 1 2").
DESCRIPTORS_FILE = "descriptors.txt"
CALLBACKS_FILE = "sign-in-callbacks.jsonl"

# Straight to loopback: a proxy from the environment must not come between.
_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def is_connect_page(url):
    parts = urlsplit(url)
    return parts.path.endswith("/connect.html") and "desktop_auth" in parse_qs(parts.query)


def continue_link(connect_url):
    """The href of the connect page's <a id="continue">, or None."""
    with _opener.open(connect_url, timeout=10) as answer:
        page = answer.read().decode("utf-8")
    found = re.search(r'<a [^>]*id="continue"[^>]*href="([^"]*)"', page)
    return html.unescape(found.group(1)) if found else None


def follow_connect_page(connect_url):
    """Follows the connect page's link; what the callback answered, as a dict
    (None for the answer's parts when there was no link)."""
    link = continue_link(connect_url)
    outcome = {"connect_url": connect_url, "callback_url": link, "status": None, "content_type": None,
               "body": None}
    if link is None:
        return outcome
    try:
        with _opener.open(link, timeout=10) as answer:
            outcome.update(status=answer.status, content_type=answer.headers.get("Content-Type"),
                           body=answer.read().decode("utf-8"))
    except urllib.error.HTTPError as error:
        outcome.update(status=error.code, content_type=error.headers.get("Content-Type"),
                       body=error.read().decode("utf-8", "replace"))
    return outcome


def open_descriptors():
    """The descriptors open in this process, found without opening one."""
    found = []
    for descriptor in range(min(os.sysconf("SC_OPEN_MAX"), 65536)):
        try:
            os.fstat(descriptor)
        except OSError:
            continue
        found.append(descriptor)
    return found


def main(arguments):
    home = Path(arguments[0])
    follow = "--follow-sign-in" in arguments[1:-1]
    url = arguments[-1]
    # Before the address, which tests wait for.
    with open(home / DESCRIPTORS_FILE, "a") as descriptors:
        descriptors.write(" ".join(str(d) for d in open_descriptors() if d != descriptors.fileno()) + "\n")
    with open(home / OPENED_FILE, "a") as opened:
        opened.write(url + "\n")
    if follow and is_connect_page(url):
        try:
            outcome = follow_connect_page(url)
        except (OSError, ValueError) as error:  # for the test to report
            outcome = {"connect_url": url, "error": repr(error)}
        with open(home / CALLBACKS_FILE, "a") as callbacks:
            callbacks.write(json.dumps(outcome) + "\n")


if __name__ == "__main__":
    main(sys.argv[1:])
