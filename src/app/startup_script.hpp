#pragma once

#include <string>
#include <string_view>

namespace nimbra::app {

// The script that runs before any script of every top-level document of the
// main window: in a document of `service_origin` (location.origin compared),
// the desktop globals, the device identifier in local storage and the reload
// keys; in any other document, nothing. Built once at set-up.
[[nodiscard]] std::string build_startup_script(std::string_view service_origin, std::string_view version,
                                               bool launch_at_startup, std::string_view device_identifier);

}  // namespace nimbra::app
