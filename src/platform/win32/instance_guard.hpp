#pragma once
// The running instance's side of the single instance on Windows (see
// single_instance.hpp for the names and the exchange between processes): a
// message window that receives the later starts' WM_COPYDATA.

#include <string>

#include "platform/single_instance.hpp"
#include "platform/win32/handles.hpp"

namespace nimbra::platform::win32 {

class Win32InstanceGuard final : public SingleInstanceGuard {
public:
    // `lock` is the mutex this start took in its check; null when it took
    // none, and then serve() does nothing.
    Win32InstanceGuard(std::string identifier, UniqueHandle lock);

    // Registers the window class and creates the message window on a thread
    // of its own, which runs the window's message loop (and with it
    // `on_second_start`) until the process ends. Returns once the window
    // exists; an error when it cannot be made. The mutex is kept until the
    // process ends, however long this object lives.
    Result<void> serve(std::function<void(const SecondStart&)> on_second_start) override;

private:
    std::string identifier_;
    UniqueHandle lock_;
};

}  // namespace nimbra::platform::win32
