#pragma once
// The per-user log-on entry that starts the program when the user logs on.
// One implementation per system: an XDG autostart entry on Linux; on Windows
// the Run value with its StartupApproved approval value. Each call is
// synchronous, touches only the system's entry (never the autostart marker)
// and may be made from the main thread only.

#include "common/result.hpp"

namespace nimbra::platform {

class LogonService {
public:
    virtual ~LogonService() = default;

    // Writes the entry for the running executable and clears any "switched
    // off in the system's settings" state. An error when it cannot be written.
    [[nodiscard]] virtual Result<void> enable() = 0;
    // Removes the entry. An error when there is none or it cannot be removed;
    // the system's own off state is left alone.
    [[nodiscard]] virtual Result<void> disable() = 0;
    // True when the entry exists and the system would start it at log-on.
    // An error when the place of the entries cannot be read.
    [[nodiscard]] virtual Result<bool> query() = 0;
};

}  // namespace nimbra::platform
