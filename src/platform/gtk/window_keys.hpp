#pragma once
// The keys a window sees before its page does: Ctrl+Q it always takes; the
// reload keys it takes only where the start-up script did not run (an error
// page or the offline notice runs no script of the program's), and leaves
// them to the page's own listener elsewhere (platform/page_reload.hpp).

#include <gtk/gtk.h>

namespace nimbra::platform::gtk {

enum class WindowKey { none, reload, quit };

// F5 (with any of Shift and Ctrl) and Ctrl+R reload; Ctrl+Q quits. Alt or
// the Super key with them leaves the key to others.
[[nodiscard]] WindowKey window_key_of(const GdkEventKey& event);

}  // namespace nimbra::platform::gtk
