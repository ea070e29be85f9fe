"""The update download and verification over a link of a given rate.

On loopback the transfer runs about as fast as one core can hash, so the
hashing that verification needs shows in full; a real network is slower.
script/bench runs this under `unshare -n` (a private network namespace,
root only): it limits that namespace's loopback to the rate with a token
bucket, starts its own stand-in there and prints one JSON line with the
figures of update_fetch and curl, in the given order.

    unshare -n python3 bench/link_update.py <rate> <update_fetch> <big MiB> nimbra,curl
"""

from __future__ import annotations

import json
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "bench"))
sys.path.insert(0, str(ROOT / "devservice"))

from client import DevService  # noqa: E402
from runner import updates  # noqa: E402


def main() -> int:
    rate, fetch, big_mib, order = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(",")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", "tbf", "rate", rate, "burst", "256kb",
                    "latency", "50ms"], check=True)
    figures: dict = {}
    with DevService(http_port=47831, https_port=47832) as service:
        package = updates.prepare(service, big_mib)
        for name in order:
            if name == "nimbra":
                figures["nimbra"] = updates.nimbra(fetch, package, service, legacy=False)
            else:
                figures["curl+minisign"] = updates.curl_and_minisign(package, service, legacy=False)
    print(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
