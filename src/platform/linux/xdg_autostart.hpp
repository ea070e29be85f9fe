#pragma once
// Launch at log-on through an XDG autostart entry: the file
// $XDG_CONFIG_HOME/autostart/<product>.desktop (~/.config/autostart/ without
// the variable). The desktop's own "off" switches (Hidden=true,
// X-GNOME-Autostart-enabled=false) count as off; enabling rewrites the file
// without them. The entry names the executable in TryExec too, so desktops
// skip it once the program is removed. Plain file operations; any thread, no GLib main loop needed.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/logon_service.hpp"

namespace nimbra::platform::linux_desktop {

// $XDG_CONFIG_HOME/autostart when the variable holds an absolute path, else
// $HOME/.config/autostart (the account's home when HOME is unset); an error
// when no home can be found. Asked afresh on every call.
[[nodiscard]] Result<std::filesystem::path> autostart_folder();

// One argument of an Exec line as the Desktop Entry format wants it: quoted
// when it holds a reserved character, with ", `, $ and \ escaped inside the
// quotes, "%" doubled, and then escaped once more as a string value.
[[nodiscard]] std::string exec_argument(std::string_view argument);

// What a session's list of start-up programs shows beside the entry's name;
// an empty value is left out of the entry.
struct AutostartLabels {
    std::string comment;
    std::string icon;  // an icon-theme name or an absolute path
};

class XdgAutostart final : public platform::LogonService {
public:
    // `entry_name` names the file and the entry; `executable` is what it starts,
    // with no arguments.
    XdgAutostart(std::string entry_name, std::filesystem::path executable, AutostartLabels labels = {});

    // Writes the whole entry atomically (creating the folders, mode 0700).
    Result<void> enable() override;
    // Deletes the entry; an error when there is none.
    Result<void> disable() override;
    // Off when the file is missing, is not a desktop entry, or is switched
    // off; an error when the folder is unknown or the file cannot be read.
    Result<bool> query() override;

    // The entry's text as enable() writes it.
    [[nodiscard]] std::string entry_text() const;

private:
    [[nodiscard]] Result<std::filesystem::path> entry_path() const;

    std::string entry_name_;
    std::filesystem::path executable_;
    AutostartLabels labels_;
};

}  // namespace nimbra::platform::linux_desktop
