#pragma once
// The single-instance service of the program (see single_instance.hpp for
// the names and the exchange between the two processes).

#include <functional>
#include <memory>

#include "app/program.hpp"
#include "platform/linux/single_instance.hpp"

namespace nimbra::platform::linux_desktop {

using SecondStartCallback = std::function<void(const AppHandle&, const SecondStart&)>;

// Makes the check itself: the first start holds the lock and the endpoint
// until the process ends, and `on_second_start` then runs on the main thread
// for every later start; a later start hands over, runs the shell's clean-up
// and ends the process with status 0. Trouble with the lock or socket never
// stops the start: the process runs as a full instance.
[[nodiscard]] app::Service single_instance_service(SecondStartCallback on_second_start);

// For a process whose launcher made the check before loading the program:
// with the lock it took, the service listens as above; without one (another
// instance holds it but could not be reached) it does nothing.
[[nodiscard]] app::Service launched_instance_service(SecondStartCallback on_second_start,
                                                     std::unique_ptr<InstanceLock> lock);

}  // namespace nimbra::platform::linux_desktop
