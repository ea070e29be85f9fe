/*
 * Gives each engine fault its line for standard error, and keeps the times of recent reloads,
 * oldest first, to choose between another reload and the notice.
 */
#include "platform/engine_recovery.hpp"

namespace nimbra::platform {

std::string engine_fault_line(EngineFault fault) {
    switch (fault) {
        case EngineFault::crashed: return "nimbra: the page's web process crashed";
        case EngineFault::memory_limit: return "nimbra: the page's web process was ended for using too much memory";
        case EngineFault::killed: return "nimbra: the page's web process was killed";
        case EngineFault::unresponsive: return "nimbra: the page stopped responding and its web process was ended";
        case EngineFault::engine_ended: return "nimbra: the web engine ended";
    }
    return "nimbra: the page's web process ended";
}

RecoveryAction RecoveryBudget::on_fault(Clock::time_point now) {
    while (!recoveries_.empty() && now - recoveries_.front() >= recovery_window) recoveries_.pop_front();
    // Faults at minutes 0, 1 and 2 reload and one at 3 shows the notice; one at 5 reloads again,
    // as the entry of minute 0 has just expired.
    if (recoveries_.size() >= automatic_recoveries) return RecoveryAction::show_notice;
    recoveries_.push_back(now);
    return RecoveryAction::reload;
}

}  // namespace nimbra::platform
