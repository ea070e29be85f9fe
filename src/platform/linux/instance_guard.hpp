#pragma once
// The running instance's side of the single instance on Linux (see
// single_instance.hpp for the names and the exchange between processes).

#include <filesystem>
#include <memory>

#include "platform/linux/single_instance.hpp"
#include "platform/single_instance.hpp"

namespace nimbra::platform::linux_desktop {

class LinuxInstanceGuard final : public SingleInstanceGuard {
public:
    // `lock` is the lock this start took in its check and `socket_path` the
    // endpoint the check named; without a lock serve() does nothing.
    LinuxInstanceGuard(std::filesystem::path socket_path, std::unique_ptr<InstanceLock> lock);

    // Listens at the endpoint. The lock is kept until the process ends,
    // however long this object lives.
    Result<void> serve(std::function<void(const SecondStart&)> on_second_start) override;

private:
    std::filesystem::path socket_path_;
    std::unique_ptr<InstanceLock> lock_;
};

}  // namespace nimbra::platform::linux_desktop
