#pragma once
// The desktop's opener for addresses.

#include <string>

#include "common/result.hpp"
#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::gtk {

// Opens `url` in a web browser: the commands of $BROWSER first, in order
// (platform/browser_variable.hpp), then the user's default handler for its
// scheme (GIO's default-application lookup, the same one xdg-open uses for
// http). Returns once a browser has been started; an error, naming what was
// tried, when none could be. Any thread.
[[nodiscard]] Result<void> open_in_a_browser(const std::string& url);

// Leaves the variable out of the environment of the browsers started from
// now on, and of the program a restart runs: for a variable the program set
// for itself alone (GDK_BACKEND=x11 in a Wayland session), which the user's
// browser must not inherit, and which the next start must not take for the
// user's own choice. Call before any thread starts.
void keep_to_this_process(const std::string& variable);

// This process's environment without the variables kept to it: the one the
// user started it with, for the programs it starts on the user's behalf.
[[nodiscard]] glib::GStrvPtr users_environment();

}  // namespace nimbra::platform::gtk
