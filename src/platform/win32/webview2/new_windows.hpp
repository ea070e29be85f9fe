#pragma once
// A page's request for a new window, as WebView2 raises it
// (NewWindowRequested, for the page and its frames alike). No page gets a
// window of its own: the request is marked handled with no new view, so
// nothing opens (window.open answers a window object that loads nothing),
// and what the page asked for goes to the window, which decides.

#include <WebView2.h>

#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32::webview2 {

// Refuses the request in `args` and answers what it asked for. WebView2
// has no popup blocker of its own: whether the user's click or key asked
// for it (IsUserInitiated) is what tells a link from a popup; a request
// whose flag cannot be read counts as no gesture.
[[nodiscard]] NewWindowRequest refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);

}  // namespace nimbra::platform::win32::webview2
