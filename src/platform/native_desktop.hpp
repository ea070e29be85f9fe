#pragma once
// The desktop integration of the platform this program was built for (chosen
// in CMake by NIMBRA_PLATFORM, target nimbra_platform_native_desktop).

#include "app/program.hpp"
#include "platform/launch.hpp"

namespace nimbra::platform {

// Puts the single-instance service ahead of every other service (it serves
// later starts with the lock that the launcher took), and fills in launch at
// log-on, the tray and the page's launch-at-startup command.
void add_native_desktop(app::Program& program, const NimbraLaunch& launch);

}  // namespace nimbra::platform
