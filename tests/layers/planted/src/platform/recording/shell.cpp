// A backend not built on GLib that reaches for the GLib handles: the check must name this line.
#include "platform/shell.hpp"
#include "platform/glib/glib_handles.hpp"
