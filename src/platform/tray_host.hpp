#pragma once
// The tray icon and its menu as plain data, and the platform's tray service
// that turns the description into a real icon. Everything the service reports
// arrives on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/check_item.hpp"

namespace nimbra::platform {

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
    // The same image's name in the desktop's icon theme, for hosts that draw
    // themed icons at their own size; empty for none. The PNG stays the
    // image of hosts that do not.
    std::string icon_name;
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
    // Whether a tray host shows the icon now, so that the user can bring a
    // hidden window back through it. False before create_icon, and while no
    // host is there (a desktop without a tray). Main thread.
    [[nodiscard]] virtual bool icon_shown() = 0;
};

}  // namespace nimbra::platform
