#include "update/tasks.hpp"

#include "bridge/page_script.hpp"
#include "common/background_task.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

void send(const AppHandle& app, const std::string& script) { bridge::run_page_script(app, script); }

void start(const AppHandle& app, UpdaterEnvironment environment,
           void (*body)(const AppHandle&, const UpdaterEnvironment&)) {
    if (!start_background_task([app, environment = std::move(environment), body] { body(app, environment); }))
        send(app, error_script(task_not_started_message));
}

}  // namespace

std::string up_to_date_script(std::string_view current_version) {
    return "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate(" + bridge::quote_script_string(current_version) +
           ")";
}

std::string fixed_up_to_date_script() { return "typeof nbUpdateUpToDate==='function'&&nbUpdateUpToDate('')"; }

std::string available_script(std::string_view new_version, std::string_view notes) {
    return "typeof nbUpdateAvailable==='function'&&nbUpdateAvailable(" + bridge::quote_script_string(new_version) +
           "," + bridge::quote_script_string(notes) + ")";
}

std::string error_script(std::string_view message) {
    return "typeof nbUpdateError==='function'&&nbUpdateError(" + bridge::quote_script_string(message) + ")";
}

void run_check_for_update(const AppHandle& app, const UpdaterEnvironment& environment) {
    const std::string current_version = app.config().version;
    auto updater = open_updater(app, environment);
    if (!updater) return send(app, error_script(updater.error().message));
    auto checked = check_update(*updater);
    if (!checked) return send(app, error_script(checked.error().message));
    const auto& update = *checked;
    if (!update) return send(app, up_to_date_script(current_version));
    send(app, available_script(update->new_version, update->notes.value_or("")));
}

void run_install_update(const AppHandle& app, const UpdaterEnvironment& environment) {
    auto updater = open_updater(app, environment);
    if (!updater) return send(app, error_script(updater.error().message));
    auto checked = check_update(*updater);
    if (!checked) return send(app, error_script(checked.error().message));
    if (!*checked) return send(app, fixed_up_to_date_script());
    auto installed = fetch_and_install_package(*updater, **checked);
    if (!installed) return send(app, error_script(installed.error().message));
    // On success the shell ends the process: the page hears nothing.
}

void check_for_update(const AppHandle& app) { check_for_update_with(app, UpdaterEnvironment{}); }
void install_update(const AppHandle& app) { install_update_with(app, UpdaterEnvironment{}); }

void check_for_update_with(const AppHandle& app, UpdaterEnvironment environment) {
    start(app, std::move(environment), run_check_for_update);
}

void install_update_with(const AppHandle& app, UpdaterEnvironment environment) {
    start(app, std::move(environment), run_install_update);
}

}  // namespace nimbra::update
