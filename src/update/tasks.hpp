#pragma once
// The update tasks the page starts through the bridge markers
// "__nb_check_update" and "__nb_do_update". Each runs off the main thread and
// answers the page with one script in the main window.

#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "update/updater.hpp"

namespace nimbra::update {

// The page scripts the tasks send.
[[nodiscard]] std::string up_to_date_script(std::string_view current_version);
[[nodiscard]] std::string fixed_up_to_date_script();  // nbUpdateUpToDate('')
[[nodiscard]] std::string available_script(std::string_view new_version, std::string_view notes);
[[nodiscard]] std::string error_script(std::string_view message);

// The bridge commands: start the task and return at once. Main thread. One
// check and one install run at a time; a request of a kind that is running
// starts nothing and is answered with the running task's outcome.
void check_for_update(const AppHandle& app);
void install_update(const AppHandle& app);

// The same with a given environment (tests).
void check_for_update_with(const AppHandle& app, UpdaterEnvironment environment);
void install_update_with(const AppHandle& app, UpdaterEnvironment environment);

// The task bodies, run on the calling thread until the script is sent.
void run_check_for_update(const AppHandle& app, const UpdaterEnvironment& environment);
void run_install_update(const AppHandle& app, const UpdaterEnvironment& environment);

}  // namespace nimbra::update
