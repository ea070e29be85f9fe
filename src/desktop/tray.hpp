#pragma once
// The tray icon and its menu as plain data, and the program's handlers for
// their events. The platform's tray service (TrayHost) turns the description
// into a real icon; everything it reports arrives on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "desktop/check_item.hpp"
#include "desktop/logon_service.hpp"

namespace nimbra::desktop {

inline constexpr const char* tray_identifier = "nimbra-tray";
inline constexpr const char* tray_tooltip = "Nimbra";

inline constexpr const char* menu_id_open = "open";
inline constexpr const char* menu_id_reload = "reload";
inline constexpr const char* menu_id_autostart = "autostart";
inline constexpr const char* menu_id_quit = "quit";

inline constexpr const char* reload_script = "location.reload()";

struct MenuEntry {
    enum class Kind { item, check_item, separator };
    Kind kind = Kind::item;
    std::string id;
    std::string label;
    // Text such as "CmdOrCtrl+R"; a menu service that cannot read it shows
    // the item without one. Empty for none.
    std::string accelerator;
    bool enabled = true;
    std::shared_ptr<CheckItem> check;  // check items only
};

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class MouseButton { left, right, middle };
enum class ButtonState { up, down };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::click;
    MouseButton button = MouseButton::left;
    ButtonState state = ButtonState::up;
};

struct TrayIconSpec {
    std::string id;
    std::span<const std::uint8_t> png;  // static data, kept by the caller
    std::string tooltip;
    std::vector<MenuEntry> menu;
    bool menu_on_left_click = false;
    // With the id of the item the user picked.
    std::function<void(const std::string& id)> on_menu_event;
    // With every mouse event on the icon; a right-button release opens the
    // menu by itself.
    std::function<void(const TrayEvent&)> on_icon_event;
};

// The platform's tray and menu service. The icon it creates stays until the
// process ends and leaves the notification area on the shell's clean-up.
class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Main thread, once the event loop runs. An error when the image cannot
    // be decoded or the icon or its menu cannot be created.
    [[nodiscard]] virtual Result<void> create_icon(TrayIconSpec description) = 0;
    // Takes the icon out of the notification area; the shell's clean-up
    // calls it on the main thread as the process ends.
    virtual void remove_icon() = 0;
};

// The built-in 128 x 128 PNG image.
[[nodiscard]] std::span<const std::uint8_t> tray_image_png();

// The menu, top to bottom: open, reload, separator, the check item,
// separator, quit.
[[nodiscard]] std::vector<MenuEntry> tray_menu(std::shared_ptr<CheckItem> autostart_item);

// What the handlers act on: each holds its own copy.
struct TrayContext {
    AppHandle app;
    std::shared_ptr<LogonService> logon;
    std::shared_ptr<CheckItem> autostart_item;
    // Ends the process at once when an exit cannot be requested.
    std::function<void(int status)> end_process;
};

void handle_menu_event(const TrayContext& tray, const std::string& id);
void handle_icon_event(const TrayContext& tray, const TrayEvent& event);

// Builds the menu with the check mark from `launch_at_startup`, has the host
// create the icon and adds its removal to the shell's clean-up; the host's
// error otherwise.
[[nodiscard]] Result<void> create_tray(const AppHandle& app, std::shared_ptr<TrayHost> host,
                                       std::shared_ptr<LogonService> logon, bool launch_at_startup);

}  // namespace nimbra::desktop
