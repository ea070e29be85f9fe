/*
 * Turns window requests into shell calls on the one main window, and passes web links to the
 * browser. Each window function returns quietly when that window does not exist. close_main_window
 * and show_main_window are counterparts: whether the first hid or minimised the window, the second
 * undoes both.
 */
#include "bridge/window_commands.hpp"

#include "common/url.hpp"

namespace nimbra::bridge {

void minimise_main_window(const AppHandle& app) {
    auto& shell = app.shell();
    if (!shell.has_window(main_window_label)) return;
    (void)shell.minimise(main_window_label);
}

void toggle_maximise(const AppHandle& app) {
    auto& shell = app.shell();
    if (!shell.has_window(main_window_label)) return;
    const auto maximised = shell.is_maximised(main_window_label);
    if (maximised.has_value() && *maximised) {
        (void)shell.unmaximise(main_window_label);
    } else {
        (void)shell.maximise(main_window_label);
    }
}

void close_main_window(const AppHandle& app, platform::TrayHost* tray) {
    auto& shell = app.shell();
    if (!shell.has_window(main_window_label)) return;
    // Asked afresh at each close, so an icon that appears later changes the outcome from
    // minimising to hiding.
    if (tray != nullptr && tray->icon_shown()) {
        (void)shell.hide(main_window_label);
    } else {
        (void)shell.minimise(main_window_label);
    }
}

void show_main_window(const AppHandle& app) {
    auto& shell = app.shell();
    if (!shell.has_window(main_window_label)) return;
    (void)shell.show(main_window_label);
    (void)shell.unminimise(main_window_label);
    (void)shell.focus(main_window_label);
}

void open_external_link(const AppHandle& app, const std::string& url) {
    // The normalised form is handed on, so the opener gets the text that passed the check.
    const auto address = normalised_http_url(url);
    if (!address) return;
    (void)app.shell().open_in_browser(*address);
}

}  // namespace nimbra::bridge
