#pragma once
// What a window does when its web engine fails under it, the same on every
// backend: which faults there are, what the user is told on standard error,
// and how often the page is loaded again before the window gives up and
// shows the notice instead. The backends only report faults and carry out
// the answer.

#include <chrono>
#include <deque>
#include <string>

namespace nimbra::platform {

// Why a window's page stopped, as the engine reports it.
enum class EngineFault {
    crashed,       // the web (render) process ended abnormally
    memory_limit,  // the engine ended it for using too much memory
    killed,        // something outside ended it (a signal, the OOM killer)
    unresponsive,  // the engine reported it unresponsive for unresponsive_limit
    engine_ended,  // the engine's browser process itself ended (WebView2)
};

// The engine must report a page unresponsive for this long, without a break,
// before the window ends its web process and recovers.
inline constexpr std::chrono::seconds unresponsive_limit{10};
// At most this many automatic recoveries within recovery_window; the next
// fault shows the notice and waits for the user.
inline constexpr unsigned automatic_recoveries = 3;
inline constexpr std::chrono::minutes recovery_window{5};

// The one line written to standard error for a fault, without the newline:
// "nimbra: " and what happened, in words a user can pass on.
[[nodiscard]] std::string engine_fault_line(EngineFault fault);

enum class RecoveryAction {
    reload,       // load the window's page again, shown or hidden
    show_notice,  // too many recoveries in a short time: show the notice
};

// Counts one window's recent recoveries. Plain data; main thread.
class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;

    // A fault at `now`: reload while fewer than automatic_recoveries were
    // made in the recovery_window before it, else show the notice (which
    // uses up no recovery).
    [[nodiscard]] RecoveryAction on_fault(Clock::time_point now);
    // The user asked for the page again (a reload key, the tray's Reload):
    // the count starts afresh.
    void user_retried() { recoveries_.clear(); }

private:
    std::deque<Clock::time_point> recoveries_;
};

}  // namespace nimbra::platform
