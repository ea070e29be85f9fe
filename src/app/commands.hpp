#pragma once
// The page's commands, each bound to the subsystem that carries it out.

#include "app/desktop_parts.hpp"
#include "bridge/navigation_hook.hpp"

namespace nimbra::app {

[[nodiscard]] bridge::BridgeCommands bridge_commands(const LogonServiceFactory& make_logon);

}  // namespace nimbra::app
