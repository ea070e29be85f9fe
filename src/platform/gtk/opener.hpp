#pragma once
// The desktop's opener for addresses.

#include <string>

#include "common/result.hpp"

namespace nimbra::platform::gtk {

// Opens `url` with the user's default handler for its scheme (GIO's
// default-application lookup, the same one xdg-open uses for http). Returns
// once the handler has been started; any thread.
[[nodiscard]] Result<void> open_with_default_handler(const std::string& url);

}  // namespace nimbra::platform::gtk
