#pragma once
// The launcher's own arguments. Nimbra reads no command line; only the two
// that every Linux program answers without starting are recognised, and
// any other argument is ignored.

#include <span>
#include <string>

namespace nimbra::main_linux {

enum class LauncherAction { run, print_version, print_help };

// The first of "--version", "--help" or "-h" among the arguments (after the
// program's name) decides; without one, the program runs.
[[nodiscard]] LauncherAction launcher_action(std::span<char* const> arguments);

// "Nimbra 1.0.1" and a line end.
[[nodiscard]] std::string version_text();
// A short usage, ending in a line end.
[[nodiscard]] std::string help_text();

}  // namespace nimbra::main_linux
