#include "platform/linux/instance_guard.hpp"

namespace nimbra::platform::linux_desktop {

LinuxInstanceGuard::LinuxInstanceGuard(std::string identifier, std::unique_ptr<InstanceLock> lock)
    : identifier_(std::move(identifier)), lock_(std::move(lock)) {}

Result<void> LinuxInstanceGuard::serve(std::function<void(const SecondStart&)> on_second_start) {
    if (!lock_) return {};
    const auto folder = instance_folder(identifier_);
    if (!folder) return folder.error();
    // Its descriptor is let go of, never closed: the lock lasts as long as
    // the process.
    (void)lock_->release();
    lock_.reset();
    return listen_for_second_starts(*folder / (identifier_ + "-siw"),
                                    [handle = std::move(on_second_start)](SecondStart start) { handle(start); });
}

}  // namespace nimbra::platform::linux_desktop
