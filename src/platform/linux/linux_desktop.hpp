#pragma once
// The Linux desktop integration, wired into the program: the single-instance
// service ahead of every other service, launch at log-on through the XDG
// autostart entry, the tray, and the page's launch-at-startup command.

#include "app/program.hpp"

namespace nimbra::platform::linux_desktop {

void add_linux_desktop(app::Program& program);

}  // namespace nimbra::platform::linux_desktop
