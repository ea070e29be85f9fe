/*
 * Turns the configuration, the start-up script and the command table into one window description,
 * then hands it to the shell to build. The same table feeds the marker list, the new-window and
 * navigation hooks and the page command, so all four work from the same rows.
 */
#include "app/main_window.hpp"

#include "bridge/navigation_hook.hpp"
#include "bridge/page_command.hpp"

namespace nimbra::app {

platform::WindowSpec main_window_spec(const AppHandle& app, std::string startup_script,
                                      bridge::CommandTable commands) {
    platform::WindowSpec description;
    description.label = main_window_label;
    description.url = app.config().task_url();
    description.title = "Nimbra";
    description.inner_size = {1120, 820};
    description.min_width = 380;
    description.min_height = 560;
    description.decorations = false;
    description.centered = true;
    description.startup_script = std::move(startup_script);
    description.startup_script_origin = app.config().service_origin;
    description.command_markers = bridge::command_markers(commands);
    description.new_window_hook = bridge::make_main_new_window_hook(app, commands);
    description.navigation_hook = bridge::make_main_navigation_hook(commands);
    // Moves the table away, so this has to stay after the three lines that still read it; placed
    // earlier, it would leave them a moved-from table.
    description.page_command = bridge::make_page_command(app, std::move(commands));
    description.drag_region_origin = app.config().service_origin;
    description.offline_notice = true;
    description.recovers_from_engine_faults = true;
    description.reload_keys = true;
    description.zoom_keys = true;
    description.quit_key = true;
    return description;
}

Result<void> create_main_window(const AppHandle& app, std::string startup_script,
                                bridge::CommandTable commands) {
    return app.shell().create_window(main_window_spec(app, std::move(startup_script), std::move(commands)));
}

}  // namespace nimbra::app
