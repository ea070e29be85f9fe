/*
 * Builds the file and parameter text that start an installer. An NSIS package is run itself, while
 * an MSI package is handed to msiexec. The arguments for the relaunched program pass through the
 * escaping for their installer kind, and the configured installer arguments are joined in exactly
 * as given. Both escapings share one backslash-and-quote pass; the MSI one adds a second layer,
 * because its text sits inside a quoted property value.
 */
#include "update/command_line.hpp"

namespace nimbra::update {
namespace {

// The separator goes in only once there is text, so the first piece gets no leading space.
void join(std::string& text, std::string_view piece) {
    if (!text.empty()) text += ' ';
    text += piece;
}

// Quotes get a backslash, and the backslashes before each quote are doubled.
// With `quoted`, the trailing run of backslashes is doubled too, since the
// closing quote follows it.
std::string escape_backslashes_and_quotes(std::string_view argument, bool quoted) {
    std::string out;
    // Backslashes are held back until the next character shows whether they precede a quote. One
    // backslash before a quote comes out as three and the quote; one before a letter stays single.
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(quoted ? backslashes * 2 : backslashes, '\\');
    return out;
}

// Inside a quoted MSI property value, two quotes stand for one literal quote.
std::string double_quotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out;
}

// The escaping must come before the doubling, or the added quotes would get backslashes too. The
// value a "b" turns into a \"b\", then a \""b\"", and last gets two quotes on each side. Once the
// property value is read, each pair is a single quote again.
std::string msi_wrap(std::string_view value) {
    return "\"\"" + double_quotes(escape_backslashes_and_quotes(value, true)) + "\"\"";
}

}  // namespace

std::string escape_nsis_argument(std::string_view argument) {
    // Without quotes an empty argument would vanish from the command line.
    const bool quote = argument.empty() || argument.find_first_of(" \t/") != std::string_view::npos;
    const std::string body = escape_backslashes_and_quotes(argument, quote);
    return quote ? "\"" + body + "\"" : body;
}

std::string escape_msi_argument(std::string_view argument) {
    const auto equals = argument.find('=');
    // An "=" at the very start leaves no name, so the whole argument is wrapped. For name=a b the
    // result is name=""a b"".
    if (equals != std::string_view::npos && equals > 0 &&
        argument.substr(0, equals).find_first_of(" \t\"") == std::string_view::npos)
        return std::string(argument.substr(0, equals + 1)) + msi_wrap(argument.substr(equals + 1));
    return msi_wrap(argument);
}

std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& process_arguments,
                            const std::vector<std::string>& installer_arguments) {
    std::string text;
    // The basic_ui mode adds no switch here, so the text then starts with /UPDATE.
    if (mode == InstallMode::quiet) text = "/S /R";
    if (mode == InstallMode::passive) text = "/P /R";
    join(text, "/UPDATE");
    join(text, "/ARGS");
    // The program's own arguments must follow /ARGS directly.
    for (const auto& argument : process_arguments) join(text, escape_nsis_argument(argument));
    for (const auto& argument : installer_arguments) join(text, argument);
    return text;
}

std::string msi_parameters(const std::filesystem::path& package, InstallMode mode,
                           const std::vector<std::string>& process_arguments,
                           const std::vector<std::string>& installer_arguments) {
    std::string text = "/i";
    // The work folder sits in the user's temporary folder, which holds a space
    // whenever the account name does; unquoted, msiexec would take the path
    // for two arguments. A Windows path cannot hold a double quote.
    const std::string path = package.string();
    join(text, path.find_first_of(" \t") == std::string::npos ? path : "\"" + path + "\"");
    join(text, mode == InstallMode::basic_ui ? "/qb+" : mode == InstallMode::quiet ? "/quiet" : "/passive");
    join(text, "/promptrestart");
    for (const auto& argument : installer_arguments) join(text, argument);
    join(text, "AUTOLAUNCHAPP=True");
    std::string launch_arguments;
    for (const auto& argument : process_arguments) join(launch_arguments, escape_msi_argument(argument));
    // These outer quotes are the ones the doubled quotes inside are written for. With no process
    // arguments the value is empty, but the property is still passed.
    join(text, "LAUNCHAPPARGS=\"" + launch_arguments + "\"");
    return text;
}

std::filesystem::path msiexec_path(const std::optional<std::string>& system_root) {
    if (!system_root) return "msiexec.exe";
    return *system_root + "\\System32\\msiexec.exe";
}

InstallerCommand installer_command(const Installer& installer, const Updater& updater) {
    if (installer.kind == InstallerKind::nsis)
        return {installer.file,
                nsis_parameters(updater.install_mode, updater.process_arguments, updater.installer_arguments)};
    // Every kind other than nsis is started through msiexec.
    return {msiexec_path(updater.system_root),
            msi_parameters(installer.file, updater.install_mode, updater.process_arguments,
                           updater.installer_arguments)};
}

}  // namespace nimbra::update
