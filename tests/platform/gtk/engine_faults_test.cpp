// The GTK backend's plain parts of engine faults: what WebKit's reasons
// mean, and when a run of early crashes turns the DMA-BUF renderer off.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "platform/gtk/engine_watch.hpp"
#include "platform/gtk/renderer_fallback.hpp"

namespace nimbra::platform::gtk {
namespace {

using namespace std::chrono_literals;

TEST(EngineFaults, EachReasonOfWebKitHasItsFault) {
    EXPECT_EQ(fault_of(WEBKIT_WEB_PROCESS_CRASHED), EngineFault::crashed);
    EXPECT_EQ(fault_of(WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT), EngineFault::memory_limit);
    // Only an engine watch ends a process, for a page that stopped answering.
    EXPECT_EQ(fault_of(WEBKIT_WEB_PROCESS_TERMINATED_BY_API), EngineFault::unresponsive);
}

TEST(EngineFaults, TheSecondCrashInTheFirstHalfMinuteTurnsTheRendererOffOnce) {
    struct Case {
        const char* what;
        std::vector<std::chrono::seconds> crashes;  // after the start
        std::vector<bool> fallback;
    };
    const std::vector<Case> cases{
        {"one early crash", {1s}, {false}},
        {"two early crashes", {1s, 2s}, {false, true}},
        {"the second at 30 s", {1s, 30s}, {false, true}},
        {"the second after 30 s", {1s, 31s}, {false, false}},
        {"both late", {40s, 41s}, {false, false}},
        {"many early crashes: once", {1s, 2s, 3s, 4s}, {false, true, false, false}},
    };
    for (const auto& c : cases) {
        const auto start = EarlyCrashes::Clock::time_point{} + 100s;
        EarlyCrashes crashes(start);
        std::vector<bool> seen;
        for (const auto after : c.crashes) seen.push_back(crashes.crashed(start + after));
        EXPECT_EQ(seen, c.fallback) << c.what;
    }
}

}  // namespace
}  // namespace nimbra::platform::gtk
