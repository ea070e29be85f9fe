#include "desktop/tray.hpp"

#include "bridge/window_commands.hpp"
#include "desktop/launch_at_startup.hpp"

namespace nimbra::desktop {

std::string tray_icon_name(const std::string& identifier) { return identifier + "-tray"; }

std::vector<platform::MenuEntry> tray_menu(std::shared_ptr<platform::CheckItem> autostart_item) {
    using Kind = platform::MenuEntry::Kind;
    return {
        {Kind::item, menu_id_open, "Open Nimbra", "", true, nullptr},
        {Kind::item, menu_id_reload, "Reload", "CmdOrCtrl+R", true, nullptr},
        {Kind::separator, "", "", "", true, nullptr},
        {Kind::check_item, menu_id_autostart, "Launch at startup", "", true, std::move(autostart_item)},
        {Kind::separator, "", "", "", true, nullptr},
        {Kind::item, menu_id_quit, "Quit Nimbra", "", true, nullptr},
    };
}

void handle_menu_event(const TrayContext& tray, const std::string& id) {
    auto& shell = tray.app.shell();
    if (id == menu_id_open) {
        bridge::show_main_window(tray.app);
    } else if (id == menu_id_reload) {
        // Natively, not by a page script: an error page runs none.
        if (shell.has_window(main_window_label)) (void)shell.reload(main_window_label);
    } else if (id == menu_id_autostart) {
        toggle_launch_at_startup(tray.app, *tray.logon, *tray.autostart_item);
    } else if (id == menu_id_quit) {
        (void)shell.request_exit(0);
    }
}

void handle_icon_event(const TrayContext& tray, const platform::TrayEvent& event) {
    // A click reported as a press and then a release shows the window once, on the release.
    if (event.kind == platform::TrayEventKind::click && event.button == platform::MouseButton::left &&
        event.state == platform::ButtonState::up)
        bridge::show_main_window(tray.app);
}

Result<void> create_tray(const AppHandle& app, const std::shared_ptr<platform::TrayHost>& host, std::shared_ptr<platform::LogonService> logon,
                         bool launch_at_startup) {
    auto item = std::make_shared<platform::CheckItem>(launch_at_startup);
    const TrayContext tray{app, std::move(logon), item};

    platform::TrayIconSpec description;
    description.id = tray_identifier;
    description.png = tray_image_png();
    description.icon_name = tray_icon_name(app.config().identifier);
    description.tooltip = tray_tooltip;
    description.menu = tray_menu(item);
    description.menu_on_left_click = false;
    description.on_menu_event = [tray](const std::string& id) { handle_menu_event(tray, id); };
    description.on_icon_event = [tray](const platform::TrayEvent& event) { handle_icon_event(tray, event); };
    if (auto created = host->create_icon(std::move(description)); !created) return created;
    app.shell().add_exit_cleanup([host] { host->remove_icon(); });
    return {};
}

}  // namespace nimbra::desktop
