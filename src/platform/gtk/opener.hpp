#pragma once
// The desktop's opener for addresses.

#include <string>

#include "common/result.hpp"

namespace nimbra::platform::gtk {

// Opens `url` in a web browser: the commands of $BROWSER first, in order
// (platform/browser_variable.hpp), then the user's default handler for its
// scheme (GIO's default-application lookup, the same one xdg-open uses for
// http). Returns once a browser has been started; an error, naming what was
// tried, when none could be. Any thread.
[[nodiscard]] Result<void> open_in_a_browser(const std::string& url);

// Leaves the variable out of the environment of the browsers started from
// now on: for a variable the program set for itself alone (GDK_BACKEND=x11
// in a Wayland session), which the user's browser must not inherit. Call
// before any thread starts.
void keep_from_browsers(const std::string& variable);

}  // namespace nimbra::platform::gtk
