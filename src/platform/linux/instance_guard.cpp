#include "platform/linux/instance_guard.hpp"

namespace nimbra::platform::linux_desktop {

LinuxInstanceGuard::LinuxInstanceGuard(std::filesystem::path socket_path, std::unique_ptr<InstanceLock> lock)
    : socket_path_(std::move(socket_path)), lock_(std::move(lock)) {}

Result<void> LinuxInstanceGuard::serve(std::function<void(const SecondStart&)> on_second_start) {
    if (!lock_) return {};
    // Its descriptor is let go of, never closed: the lock lasts as long as
    // the process.
    (void)lock_->release();
    lock_.reset();
    return listen_for_second_starts(socket_path_,
                                    [handle = std::move(on_second_start)](SecondStart start) { handle(start); });
}

}  // namespace nimbra::platform::linux_desktop
