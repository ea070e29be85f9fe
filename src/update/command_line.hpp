#pragma once
// The command that starts an installer: the file and its parameter text.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/package.hpp"
#include "update/updater.hpp"

namespace nimbra::update {

struct InstallerCommand {
    std::filesystem::path file;
    std::string parameters;  // joined with single spaces
};

// A process argument as the NSIS installer's command line needs it: quotes
// escaped with a backslash (doubling the backslashes before them); empty
// text, or text with a space, tab or "/", wrapped in quotes with a final
// run of backslashes doubled.
[[nodiscard]] std::string escape_nsis_argument(std::string_view argument);

// A process argument for the MSI property LAUNCHAPPARGS: the NSIS-style
// escaping, every quote doubled for the property value, then wrapped in two
// quotes on each side; a name=value argument (a name without space, tab or
// quote) keeps the name and "=" outside the wrapping.
[[nodiscard]] std::string escape_msi_argument(std::string_view argument);

// "/P /R /UPDATE /ARGS" and the rest, for an NSIS installer.
[[nodiscard]] std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& process_arguments,
                                          const std::vector<std::string>& installer_arguments);

// "/i <package> /passive /promptrestart ... AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"...\"", the
// package path in double quotes when it holds a space or a tab.
[[nodiscard]] std::string msi_parameters(const std::filesystem::path& package, InstallMode mode,
                                         const std::vector<std::string>& process_arguments,
                                         const std::vector<std::string>& installer_arguments);

// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" when it is unset.
[[nodiscard]] std::filesystem::path msiexec_path(const std::optional<std::string>& system_root);

// The whole command for an installer; msiexec from the updater's system root
// for an MSI package.
[[nodiscard]] InstallerCommand installer_command(const Installer& installer, const Updater& updater);

}  // namespace nimbra::update
