#pragma once
// The Linux tray service: a StatusNotifierItem when a watcher owns its name
// on the session bus, else the XEmbed tray through GtkStatusIcon (and the
// item after all once a watcher appears). Main thread,
// with GTK initialised (the shell's event loop runs).

#include <memory>

#include "platform/tray_host.hpp"

namespace nimbra::platform::linux_desktop {

class LinuxTrayHost final : public platform::TrayHost {
public:
    LinuxTrayHost();
    ~LinuxTrayHost() override;

    Result<void> create_icon(platform::TrayIconSpec description) override;
    void remove_icon() override;
    // The item while a StatusNotifierWatcher owns its name; the XEmbed icon
    // while a tray embeds it.
    bool icon_shown() override;

    struct Icon;

private:
    std::unique_ptr<Icon> icon_;
};

}  // namespace nimbra::platform::linux_desktop
