#include "update/tasks.hpp"

#include <mutex>
#include <optional>
#include <vector>

#include "bridge/page_script.hpp"
#include "common/background_task.hpp"
#include "update/check.hpp"
#include "update/install.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

void send(const AppHandle& app, const std::string& script) { bridge::run_page_script(app, script); }

// At most one task of a kind runs: a request that comes while one runs
// waits for it and hears what it heard, so a page that asks many times, or
// a server that stalls, never piles up tasks and connections.
struct OneAtATime {
    std::mutex mutex;
    bool running = false;
    std::vector<AppHandle> waiting;
};

// Never destroyed: a task may still run while the process ends.
OneAtATime& checks() {
    static auto* const kind = new OneAtATime;
    return *kind;
}
OneAtATime& installs() {
    static auto* const kind = new OneAtATime;
    return *kind;
}

using TaskBody = std::optional<std::string> (*)(const AppHandle&, const UpdaterEnvironment&);

// Hands the outcome to the task's page and to every request that waited.
void finish(OneAtATime& kind, const AppHandle& app, const std::optional<std::string>& script) {
    std::vector<AppHandle> waiting;
    {
        std::lock_guard lock(kind.mutex);
        waiting.swap(kind.waiting);
        kind.running = false;
    }
    if (!script) return;
    send(app, *script);
    for (const auto& other : waiting) send(other, *script);
}

void start(OneAtATime& kind, const AppHandle& app, UpdaterEnvironment environment, TaskBody body) {
    {
        std::lock_guard lock(kind.mutex);
        if (kind.running) {
            kind.waiting.push_back(app);
            return;
        }
        kind.running = true;
    }
    if (!start_background_task(
            [&kind, app, environment = std::move(environment), body] { finish(kind, app, body(app, environment)); }))
        finish(kind, app, error_script(task_not_started_message));
}

// The script the page hears at the end of a check.
std::optional<std::string> check_outcome(const AppHandle& app, const UpdaterEnvironment& environment) {
    const std::string current_version = app.config().version;
    auto updater = open_updater(app, environment);
    if (!updater) return error_script(updater.error().message);
    auto checked = check_update(*updater);
    if (!checked) return error_script(checked.error().message);
    const auto& update = *checked;
    if (!update) return up_to_date_script(current_version);
    return available_script(update->new_version, update->notes.value_or(""));
}

// Restarts into the installed launcher once the page lets go: nothing for
// the page, which the new version loads anew, unless the restart cannot
// happen. The new version is installed either way; a page whose user stays
// keeps running this one.
std::optional<std::string> restart_script(const AppHandle& app, const Updater& updater) {
    app.shell().when_pages_let_go([app, launcher = updater.installed_launcher] {
        auto restarted = app.shell().restart_into(launcher);
        if (!restarted) send(app, error_script(restart_failed_message(restarted.error().message)));
    });
    return std::nullopt;
}

// The script the page hears at the end of an install; nothing when the
// installer was started (the process is ending) or the program restarts
// into the version it installed.
std::optional<std::string> install_outcome(const AppHandle& app, const UpdaterEnvironment& environment) {
    auto updater = open_updater(app, environment);
    if (!updater) return error_script(updater.error().message);
    if (const auto refusal = install_refusal(*updater)) return error_script(*refusal);
    // apt upgraded the package already: the new version is on disk.
    if (installed_newer_version(*updater)) return restart_script(app, *updater);
    auto checked = check_update(*updater);
    if (!checked) return error_script(checked.error().message);
    if (!*checked) return fixed_up_to_date_script();
    auto installed = fetch_and_install_package(*updater, **checked);
    if (!installed) return error_script(installed.error().message);
    if (*installed == AfterInstall::restart) return restart_script(app, *updater);
    return std::nullopt;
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
    send(app, *check_outcome(app, environment));
}

void run_install_update(const AppHandle& app, const UpdaterEnvironment& environment) {
    // On success the shell ends the process: the page hears nothing.
    if (const auto script = install_outcome(app, environment)) send(app, *script);
}

void check_for_update(const AppHandle& app) { check_for_update_with(app, UpdaterEnvironment{}); }
void install_update(const AppHandle& app) { install_update_with(app, UpdaterEnvironment{}); }

void check_for_update_with(const AppHandle& app, UpdaterEnvironment environment) {
    start(checks(), app, std::move(environment), check_outcome);
}

void install_update_with(const AppHandle& app, UpdaterEnvironment environment) {
    start(installs(), app, std::move(environment), install_outcome);
}

}  // namespace nimbra::update
