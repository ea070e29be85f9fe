/*
 * Drives the budget that decides, fault by fault, whether the engine is reloaded or a notice is
 * shown. The caller passes the time of each fault, so minutes of faults are played through without
 * waiting. Three reloads fit into a sliding window of five minutes, and a retry by the user
 * empties it. The last test covers the line of text for each kind of fault.
 */
#include "platform/engine_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace nimbra::platform {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using Action = RecoveryAction;

// `at` counts from the start of the sequence, not from the fault before.
struct Fault {
    seconds at;
    Action expected;
};

void expect_actions(const std::vector<Fault>& faults) {
    // One budget takes the whole list, so each expected action depends on the faults listed before
    // it.
    RecoveryBudget budget;
    const auto start = RecoveryBudget::Clock::time_point{} + minutes{60};
    for (const auto& fault : faults)
        EXPECT_EQ(budget.on_fault(start + fault.at), fault.expected) << "fault at " << fault.at.count() << " s";
}

TEST(EngineRecovery, ThreeRecoveriesInFiveMinutesThenTheNotice) {
    expect_actions({{seconds{0}, Action::reload},
                    {seconds{1}, Action::reload},
                    {seconds{2}, Action::reload},
                    {seconds{3}, Action::show_notice},
                    {seconds{299}, Action::show_notice}});
}

TEST(EngineRecovery, ARecoveryCountsForFiveMinutesOnly) {
    // The window's edge is exact: at 300 the recovery from 0 no longer counts, leaving 100 and
    // 200. At 301 those two and 300 fill the budget, and at 400 the one from 100 drops out.
    expect_actions({{seconds{0}, Action::reload},
                    {seconds{100}, Action::reload},
                    {seconds{200}, Action::reload},
                    // The first is five minutes old: one recovery is free again.
                    {seconds{300}, Action::reload},
                    {seconds{301}, Action::show_notice},
                    {seconds{400}, Action::reload}});
}

TEST(EngineRecovery, ShowingTheNoticeUsesUpNoRecovery) {
    // A crash loop that shows the notice every second must not push the
    // window of recoveries forward for ever.
    std::vector<Fault> faults{{seconds{0}, Action::reload}, {seconds{1}, Action::reload}, {seconds{2}, Action::reload}};
    // Nine notices, at 3, 40 and so on up to 299. Were they counted, the window would still be
    // full at 300 and the reload expected there would not come.
    for (int s = 3; s < 300; s += 37) faults.push_back({seconds{s}, Action::show_notice});
    faults.push_back({seconds{300}, Action::reload});
    expect_actions(faults);
}

TEST(EngineRecovery, TheUsersRetryStartsAfresh) {
    RecoveryBudget budget;
    const auto now = RecoveryBudget::Clock::time_point{} + minutes{60};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(budget.on_fault(now), Action::reload);
    EXPECT_EQ(budget.on_fault(now), Action::show_notice);
    // The time stays the same throughout, so only this call can have freed the budget.
    budget.user_retried();
    EXPECT_EQ(budget.on_fault(now), Action::reload);
}

TEST(EngineRecovery, EachFaultHasOneLineOfItsOwn) {
    const std::vector<EngineFault> faults{EngineFault::crashed, EngineFault::memory_limit, EngineFault::killed,
                                          EngineFault::unresponsive, EngineFault::engine_ended};
    std::vector<std::string> lines;
    // Comparing each line with all earlier ones covers every pair. The list is written by hand, so
    // a new kind of fault is tested only once added to it.
    for (const auto fault : faults) {
        const auto line = engine_fault_line(fault);
        EXPECT_TRUE(line.starts_with("nimbra: ")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        for (const auto& other : lines) EXPECT_NE(line, other);
        lines.push_back(line);
    }
}

}  // namespace
}  // namespace nimbra::platform
