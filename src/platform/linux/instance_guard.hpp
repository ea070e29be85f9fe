#pragma once
// The running instance's side of the single instance on Linux (see
// single_instance.hpp for the names and the exchange between processes).

#include <memory>
#include <string>

#include "platform/linux/single_instance.hpp"
#include "platform/single_instance.hpp"

namespace nimbra::platform::linux_desktop {

class LinuxInstanceGuard final : public SingleInstanceGuard {
public:
    // `lock` is the lock this start took in its check; null when another
    // instance holds it but could not be reached, and then serve() does
    // nothing.
    LinuxInstanceGuard(std::string identifier, std::unique_ptr<InstanceLock> lock);

    // Listens beside the lock. The lock is kept until the process ends,
    // however long this object lives.
    Result<void> serve(std::function<void(const SecondStart&)> on_second_start) override;

private:
    std::string identifier_;
    std::unique_ptr<InstanceLock> lock_;
};

}  // namespace nimbra::platform::linux_desktop
