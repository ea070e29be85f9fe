"""What the X command-line tools cannot do: send a pager's close request
(_NET_CLOSE_WINDOW), and name the pointer's cursor (XFixes), through libX11
and libXfixes with ctypes."""

import ctypes
import ctypes.util

_xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XDefaultRootWindow.restype = ctypes.c_ulong
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XInternAtom.restype = ctypes.c_ulong
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_xlib.XFlush.argtypes = [ctypes.c_void_p]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xlib.XFree.argtypes = [ctypes.c_void_p]
_xfixes = ctypes.CDLL(ctypes.util.find_library("Xfixes"))

_CLIENT_MESSAGE = 33
_SUBSTRUCTURE_MASKS = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _CursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.c_void_p), ("atom", ctypes.c_ulong),
                ("name", ctypes.c_char_p)]


_xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(_CursorImage)
_xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def _open(display_name):
    display = _xlib.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError(f"cannot open display {display_name}")
    return display


def cursor_name(display_name):
    """The name of the cursor the pointer shows now ("left_ptr", "n-resize",
    ...), as the cursor theme's loader gave it; empty for an unnamed one."""
    display = _open(display_name)
    try:
        image = _xfixes.XFixesGetCursorImage(display)
        if not image:
            raise RuntimeError("the X server has no XFixes cursor image")
        name = (image.contents.name or b"").decode()
        _xlib.XFree(image)
        return name
    finally:
        _xlib.XCloseDisplay(display)


def send_net_close_window(display_name, window_id):
    """Asks the window manager to close the window, as a task bar does."""
    display = _open(display_name)
    try:
        event = _Event()
        event.client.type = _CLIENT_MESSAGE
        event.client.send_event = 1
        event.client.window = int(window_id)
        event.client.message_type = _xlib.XInternAtom(display, b"_NET_CLOSE_WINDOW", 0)
        event.client.format = 32
        event.client.data[0] = 0  # timestamp: now
        event.client.data[1] = 2  # source: a pager
        root = _xlib.XDefaultRootWindow(display)
        _xlib.XSendEvent(display, root, 0, _SUBSTRUCTURE_MASKS, ctypes.byref(event))
        _xlib.XFlush(display)
    finally:
        _xlib.XCloseDisplay(display)
