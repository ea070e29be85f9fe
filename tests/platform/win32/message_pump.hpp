#pragma once
// A test's own turns of its thread's message loop: the windows, COM
// completions and timers of the code under test run only while a test
// delivers this thread's messages.

#include <windows.h>

#include <chrono>

namespace nimbra::platform::win32::testing {

// Delivers every message waiting for this thread now.
inline void deliver_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Delivers messages until `done` holds or `wait` is over; answers `done()`.
template <class Condition>
bool pump_until(Condition done, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        deliver_messages();
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        Sleep(5);
    }
}

// Runs what is waiting now and what it posts in turn (a double's
// completions come a turn apart): twenty short turns.
inline void settle() {
    for (int turn = 0; turn < 20; ++turn) {
        deliver_messages();
        Sleep(2);
    }
}

}  // namespace nimbra::platform::win32::testing
