#pragma once
// Every text of the program's start that reaches the user, on standard
// error, gathered to be read side by side. An error's own text follows a
// prefix; a context names the step that failed and shows in front of the
// error's text (Error::describe), never in the message the page hears.

namespace nimbra::app {

// Every line starts with the program's name, as the lines of any program on
// a shared standard error do, and ends with a line feed.
inline constexpr const char* diagnostic_prefix = "nimbra: ";
inline constexpr const char* running_failed_prefix = "error while running Nimbra: ";
inline constexpr const char* setup_failed_prefix = "set-up failed: ";
inline constexpr const char* no_large_stack_message = "unable to create thread with 8MiB stack";
inline constexpr const char* configuration_failed_message = "building the generated configuration failed";

// The set-up's steps, as contexts of their errors.
inline constexpr const char* main_window_failed_context = "failed to create the main window";
inline constexpr const char* tray_failed_context = "failed to create the tray icon";

}  // namespace nimbra::app
