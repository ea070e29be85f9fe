#pragma once

#include <string>
#include <string_view>

namespace nimbra::app {

// The script that runs before any script of every top-level document of the
// main window: the desktop globals, the device identifier in local storage,
// and the reload keys. Built once at set-up.
[[nodiscard]] std::string build_startup_script(std::string_view version, bool launch_at_startup,
                                               std::string_view device_identifier);

}  // namespace nimbra::app
