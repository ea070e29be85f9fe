#pragma once
// The main window's controls and the external-link command. Every failure of
// the window shell or the opener is ignored: the page hears nothing.

#include <string>

#include "core/app_handle.hpp"

namespace nimbra::bridge {

void minimise_main_window(const AppHandle& app);
// Unmaximises a maximised main window (restoring its earlier size and place),
// maximises it otherwise, also when the question fails.
void toggle_maximise(const AppHandle& app);
// Hides, never closes: the page keeps running.
void hide_main_window(const AppHandle& app);
// Shows, un-minimises and focuses the main window, in that order; nothing
// when it does not exist. Any thread.
void show_main_window(const AppHandle& app);
// Opens an absolute http or https address in the user's browser; any other
// text opens nothing. Blocks while the opener hands the address on.
void open_external_link(const AppHandle& app, const std::string& url);

}  // namespace nimbra::bridge
