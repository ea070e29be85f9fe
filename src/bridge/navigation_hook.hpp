#pragma once
// The page bridge: a navigation of the main window whose address carries a
// marker is cancelled and runs the marker's command instead.

#include <functional>
#include <string>

#include "core/app_handle.hpp"
#include "platform/shell.hpp"

namespace nimbra::bridge {

// The markers, in the order they are tested: the first found decides.
inline constexpr const char* marker_desktop_google = "__nb_desktop_google";
inline constexpr const char* marker_notify = "__nb_notify";
inline constexpr const char* marker_open_external = "__nb_open_external";
inline constexpr const char* marker_autostart = "__nb_autostart";
inline constexpr const char* marker_check_update = "__nb_check_update";
inline constexpr const char* marker_do_update = "__nb_do_update";
inline constexpr const char* marker_win_min = "__nb_win_min";
inline constexpr const char* marker_win_max = "__nb_win_max";
inline constexpr const char* marker_win_close = "__nb_win_close";

// The commands that other subsystems own, reached through this one seam. An
// empty entry means the command does nothing in this build. Each is called
// on the main thread and must return without waiting for the network or the
// event loop.
struct BridgeCommands {
    std::function<void(const AppHandle&, std::string did)> start_desktop_sign_in;
    // Called on a new worker thread of its own, one per reminder.
    std::function<void(const AppHandle&, std::string title, std::string body)> show_reminder_card;
    std::function<void(const AppHandle&, bool on)> set_launch_at_startup;
    std::function<void(const AppHandle&)> check_for_update;
    std::function<void(const AppHandle&)> install_update;
};

// Decides one navigation of the main window; true lets it proceed. Commands
// run only for navigations started by a page of the service origin: a marked
// navigation from any other page is cancelled and runs nothing.
[[nodiscard]] bool main_navigation_hook(const AppHandle& app, const BridgeCommands& commands,
                                        const std::string& url);

// The hook bound to its own copies of the handle and the commands.
[[nodiscard]] platform::NavigationHook make_main_navigation_hook(AppHandle app,
                                                                 BridgeCommands commands);

}  // namespace nimbra::bridge
