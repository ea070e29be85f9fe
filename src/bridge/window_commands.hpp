#pragma once
// The main window's controls and the external-link command. Every failure of
// the window shell or the opener is ignored: the page hears nothing.

#include <string>

#include "core/app_handle.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::bridge {

void minimise_main_window(const AppHandle& app);
// Unmaximises a maximised main window (restoring its earlier size and place),
// maximises it otherwise, also when the question fails.
void toggle_maximise(const AppHandle& app);
// The one rule for every close request of the main window, the page's own
// close button included: it hides the window while a tray host shows the
// icon (the way back), and minimises it otherwise (no tray service, no icon
// yet, a desktop without a tray host), so that the task bar brings it back
// and Nimbra never runs with nothing on screen. Never closes it: the page
// keeps running.
void close_main_window(const AppHandle& app, platform::TrayHost* tray);
// Shows, un-minimises and focuses the main window, in that order; nothing
// when it does not exist. Any thread.
void show_main_window(const AppHandle& app);
// Opens an absolute http or https address in the user's browser; any other
// text opens nothing. Blocks while the opener hands the address on.
void open_external_link(const AppHandle& app, const std::string& url);

}  // namespace nimbra::bridge
