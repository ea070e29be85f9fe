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

}  // namespace nimbra::platform::gtk
