"""The tray as a desktop panel sees it: a private session bus we can speak
on, and a StatusNotifierWatcher and host of our own that talks to the tray
icon the way a desktop panel does.

Needs Debian's python3-gi (tests/e2e/run uses /usr/bin/python3 for it) and
dbus-daemon.
"""
import threading

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

from harness import start_session_bus, wait_for  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
</interface></node>"""


class SessionBus:
    """A private session bus and a GLib main loop serving our side of it."""

    def __init__(self):
        self.daemon, self.address = start_session_bus()
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                 | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.connection = Gio.DBusConnection.new_for_address_sync(self.address, flags, None, None)
        self.loop = GLib.MainLoop()
        self.thread = threading.Thread(target=self.loop.run, daemon=True)
        self.thread.start()

    def call(self, name, path, interface, method, args=None, reply=None, timeout_ms=5000):
        result = self.connection.call_sync(name, path, interface, method, args,
                                           GLib.VariantType(reply) if reply else None,
                                           Gio.DBusCallFlags.NONE, timeout_ms, None)
        return result.unpack() if result is not None else None

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", GLib.Variant("(s)", (name,)), "(b)")[0]

    def close(self):
        self.loop.quit()
        self.connection.close_sync(None)
        self.daemon.stdout.close()
        self.daemon.terminate()
        self.daemon.wait()


class TrayHost:
    """A StatusNotifierWatcher that is also the host: it keeps the items
    that register and forgets those whose bus name goes."""

    def __init__(self, bus):
        self.bus = bus
        self.lock = threading.Lock()
        self.items = {}  # service name -> (bus name, object path)
        info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
        self.registration = bus.connection.register_object(
            "/StatusNotifierWatcher", info, self._method_call, self._get_property, None)
        self.subscription = bus.connection.signal_subscribe(
            "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
            None, Gio.DBusSignalFlags.NONE, self._name_owner_changed)
        bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                 GLib.Variant("(su)", (WATCHER, 0)), "(u)")

    def _method_call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            service = parameters.unpack()[0]
            if service.startswith("/"):
                entry = (sender, service)
            else:
                entry = (service, "/StatusNotifierItem")
            with self.lock:
                self.items[service] = entry
        invocation.return_value(None)

    def _get_property(self, connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            with self.lock:
                return GLib.Variant("as", list(self.items))
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def _name_owner_changed(self, connection, sender, path, interface, signal, parameters):
        name, _old, new = parameters.unpack()
        if new:
            return
        with self.lock:
            for service, (bus_name, _path) in list(self.items.items()):
                if name in (service, bus_name):
                    del self.items[service]

    def registered(self):
        with self.lock:
            return dict(self.items)

    def only_item(self, timeout=10.0):
        items = wait_for(self.registered, timeout, what="a tray item to register")
        assert len(items) == 1, items
        return next(iter(items.values()))

    def close(self):
        if self.registration is None:
            return
        self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                      GLib.Variant("(s)", (WATCHER,)), "(u)")
        self.bus.connection.signal_unsubscribe(self.subscription)
        self.bus.connection.unregister_object(self.registration)
        self.registration = None


def with_tray_host(case):
    """Gives a test case a session bus of its own with a tray host on it
    (case.bus, case.tray), both ended by the case's clean-ups; answers the
    environment that puts Nimbra on that bus."""
    case.bus = SessionBus()
    case.addCleanup(case.bus.close)
    case.tray = TrayHost(case.bus)
    case.addCleanup(case.tray.close)
    return {"DBUS_SESSION_BUS_ADDRESS": case.bus.address}


class Item:
    """One registered StatusNotifierItem and its dbusmenu."""

    def __init__(self, bus, bus_name, path):
        self.bus, self.name, self.path = bus, bus_name, path

    def properties(self):
        return self.bus.call(self.name, self.path, "org.freedesktop.DBus.Properties", "GetAll",
                             GLib.Variant("(s)", (ITEM_INTERFACE,)), "(a{sv})")[0]

    def call(self, method, *xy):
        self.bus.call(self.name, self.path, ITEM_INTERFACE, method, GLib.Variant("(ii)", xy or (0, 0)))

    def menu_path(self):
        return self.properties()["Menu"]

    def menu(self):
        """The menu's entries as (id, properties) in order."""
        layout = self.bus.call(self.name, self.menu_path(), MENU_INTERFACE, "GetLayout",
                               GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")[1]
        return [(child[0], child[1]) for child in layout[2]]

    def click(self, label):
        menu_id = next(i for i, props in self.menu() if props.get("label") == label)
        self.bus.call(self.name, self.menu_path(), MENU_INTERFACE, "Event",
                      GLib.Variant("(isvu)", (menu_id, "clicked", GLib.Variant("i", 0), 0)))

    def toggle_state(self, label):
        return next(props.get("toggle-state") for _i, props in self.menu() if props.get("label") == label)


def icon_pixel(pixmaps, x, y):
    """(A, R, G, B) of one pixel of the first IconPixmap."""
    width, _height, data = pixmaps[0]
    offset = (y * width + x) * 4
    return tuple(data[offset:offset + 4])
