#pragma once
// Builds the web view of one window.

#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/spare_view.hpp"
#include "platform/gtk/web_environment.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

// The view for `description`, in the shared context: the spare one when the description
// needs no scripts (no start-up script, no drag regions) and a spare is
// ready, else a new one whose content manager holds the description's start-up
// script (document start, top frame only). A clear background when the description
// asks for transparency. Loads nothing of the description's yet. Main thread.
[[nodiscard]] GObjectPtr<WebKitWebView> web_view_for(WebEnvironment& web, SpareView& spare,
                                                     const WindowSpec& description);

// A view with no scripts and the shell's settings, in the shared context.
[[nodiscard]] GObjectPtr<WebKitWebView> new_plain_web_view(WebEnvironment& web);

}  // namespace nimbra::platform::gtk
