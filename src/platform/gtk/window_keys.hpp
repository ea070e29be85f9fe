#pragma once
// The keys a window handles itself, before its page sees them, so that they
// work whatever the page is (an error page or the offline notice runs no
// script of the program's).

#include <gtk/gtk.h>

namespace nimbra::platform::gtk {

enum class WindowKey { none, reload, quit };

// F5 (with any of Shift and Ctrl) and Ctrl+R reload; Ctrl+Q quits. Alt or
// the Super key with them leaves the key to others.
[[nodiscard]] WindowKey window_key_of(const GdkEventKey& event);

}  // namespace nimbra::platform::gtk
