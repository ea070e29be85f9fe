#pragma once
// The $BROWSER convention of Unix desktops, as plain functions: the variable
// holds commands separated by ":", tried in order until one starts; "%s" in
// a command stands for the address ("%%" for a percent sign), and a command
// without "%s" gets the address as its last argument.

#include <string>
#include <string_view>
#include <vector>

namespace nimbra::platform {

// One command to run: the program, then its arguments.
using BrowserCommand = std::vector<std::string>;

// The commands of a $BROWSER value for `url`, in the order to try them.
// No shell ever sees them: each command is split into words here, at blanks
// outside quotes ('...' keeps everything, "..." and a backslash escape the
// next character), and the address is put into the words afterwards, so
// that it is always exactly one argument, whatever it holds. Empty commands,
// commands with an unclosed quote and commands whose program word holds
// "%s" are left out.
[[nodiscard]] std::vector<BrowserCommand> browser_commands(std::string_view browser_variable, std::string_view url);

}  // namespace nimbra::platform
