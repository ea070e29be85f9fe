#include "app/main_window.hpp"

namespace nimbra::app {

platform::WindowSpec main_window_spec(const AppHandle& app, std::string startup_script,
                                      bridge::BridgeCommands commands) {
    platform::WindowSpec spec;
    spec.label = main_window_label;
    spec.url = app.config().task_url();
    spec.title = "Nimbra";
    spec.inner_size = {1120, 820};
    spec.min_width = 380;
    spec.min_height = 560;
    spec.decorations = false;
    spec.centered = true;
    spec.startup_script = std::move(startup_script);
    spec.navigation_hook = bridge::make_main_navigation_hook(app, std::move(commands));
    spec.drag_region_origin = app.config().service_origin;
    return spec;
}

Result<void> create_main_window(const AppHandle& app, std::string startup_script,
                                bridge::BridgeCommands commands) {
    return app.shell().create_window(main_window_spec(app, std::move(startup_script), std::move(commands)));
}

}  // namespace nimbra::app
