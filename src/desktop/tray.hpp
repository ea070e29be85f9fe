#pragma once
// The tray icon's menu and the program's handlers for its events. The
// platform's tray service (platform/tray_host.hpp) shows them.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "platform/check_item.hpp"
#include "platform/logon_service.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::desktop {


inline constexpr const char* tray_identifier = "nimbra-tray";
inline constexpr const char* tray_tooltip = "Nimbra";

inline constexpr const char* menu_id_open = "open";
inline constexpr const char* menu_id_reload = "reload";
inline constexpr const char* menu_id_autostart = "autostart";
inline constexpr const char* menu_id_quit = "quit";

// The built-in 128 x 128 PNG image.
[[nodiscard]] std::span<const std::uint8_t> tray_image_png();

// The name under which the package installs that image into the hicolor
// icon theme (128x128/status): the application identifier and "-tray".
[[nodiscard]] std::string tray_icon_name(const std::string& identifier);

// The menu, top to bottom: open, reload, separator, the check item,
// separator, quit.
[[nodiscard]] std::vector<platform::MenuEntry> tray_menu(std::shared_ptr<platform::CheckItem> autostart_item);

// What the handlers act on: each holds its own copy.
struct TrayContext {
    AppHandle app;
    std::shared_ptr<platform::LogonService> logon;
    std::shared_ptr<platform::CheckItem> autostart_item;
};

void handle_menu_event(const TrayContext& tray, const std::string& id);
void handle_icon_event(const TrayContext& tray, const platform::TrayEvent& event);

// Builds the menu with the check mark from `launch_at_startup`, has the host
// create the icon and adds its removal to the shell's clean-up; the host's
// error otherwise.
[[nodiscard]] Result<void> create_tray(const AppHandle& app, const std::shared_ptr<platform::TrayHost>& host,
                                       std::shared_ptr<platform::LogonService> logon, bool launch_at_startup);

}  // namespace nimbra::desktop
