#pragma once
// One running instance per user. Each start checks first whether another
// instance runs; a start that finds one hands its message over and ends with
// status 0 before it does anything else. The composition root makes that
// check (on Linux before any GUI library is loaded); the running instance then
// serves the later starts through this guard.

#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace nimbra::platform {

// What a later start sends: its working folder and its arguments, program
// path first. The program reads neither.
struct SecondStart {
    std::string working_directory;
    std::vector<std::string> arguments;
};

class SingleInstanceGuard {
public:
    virtual ~SingleInstanceGuard() = default;

    // Starts serving later starts for as long as the process lives. Each
    // later start's message reaches `on_second_start` on a thread of the
    // guard's own; the later start is answered once the call has returned.
    // Trouble with the endpoint is an error the caller may ignore: the
    // process then runs without answering later starts.
    [[nodiscard]] virtual Result<void> serve(std::function<void(const SecondStart&)> on_second_start) = 0;
};

}  // namespace nimbra::platform
