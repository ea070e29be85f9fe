#pragma once
// The window shell of the platform this program was built for (chosen in
// CMake by NIMBRA_PLATFORM).

#include <memory>
#include <string>

#include "platform/shell.hpp"

namespace nimbra::platform {

// Cheap: opens no display and starts no web engine; run() does that.
// `application_id` names the shell's own per-user folders (the web store).
// Call on the thread that will run the event loop.
[[nodiscard]] std::shared_ptr<Shell> make_native_shell(std::string application_id);

}  // namespace nimbra::platform
