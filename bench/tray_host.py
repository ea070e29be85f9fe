"""A desktop panel's tray for the benchmarks: a StatusNotifierWatcher and host
on the bench's session bus (the address in DBUS_SESSION_BUS_ADDRESS), as a
desktop with a tray has one. With it, Nimbra's close hides its main window
into the tray, as the bare window hides itself; without one, Nimbra would
minimise it instead, and the two would not be compared in the same state.

Run with Debian's /usr/bin/python3 (python3-gi); prints "ready" once it owns
the watcher's name, then serves until it is ended.
"""

import os
import signal
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))

from harness.tray import Gio, GLib, TrayHost  # noqa: E402


class Bus:
    """The session bus that the benchmarks' programs use, as TrayHost speaks to one."""

    def __init__(self, address: str):
        flags = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION
        self.connection = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)

    def call(self, name, path, interface, method, args=None, reply=None, timeout_ms=5000):
        result = self.connection.call_sync(name, path, interface, method, args,
                                           GLib.VariantType(reply) if reply else None,
                                           Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None


def main() -> int:
    bus = Bus(os.environ["DBUS_SESSION_BUS_ADDRESS"])
    TrayHost(bus)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
