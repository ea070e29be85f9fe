#pragma once
// Builds the web view of one window.

#include <webkit2/webkit2.h>

#include "platform/glib/glib_handles.hpp"
#include "platform/gtk/web_environment.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

// The view for `description`, in the shared context, with the shell's
// settings and a content manager that holds the description's start-up
// script (document start, top frame only), if any. A view given as `related`
// (null for none) lends its web process to the new one, so that the new view
// starts without waiting for a process of its own. A clear background when
// the description asks for transparency. Loads nothing of the description's
// yet. Main thread.
[[nodiscard]] glib::GObjectPtr<WebKitWebView> web_view_for(WebEnvironment& web, WebKitWebView* related,
                                                           const WindowSpec& description);

}  // namespace nimbra::platform::gtk
