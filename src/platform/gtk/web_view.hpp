#pragma once
// Builds the web view of one window.

#include <webkit2/webkit2.h>

#include "platform/gtk/web_environment.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

// A new web view (a floating reference, for a container to take) in the
// shared context, with its own content manager holding the spec's start-up
// script (document start, top frame only) and a clear background when the
// spec asks for transparency. Loads nothing yet. Main thread.
[[nodiscard]] WebKitWebView* new_web_view(WebEnvironment& web, const WindowSpec& spec);

}  // namespace nimbra::platform::gtk
