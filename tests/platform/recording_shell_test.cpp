#include "platform/recording/recording_shell.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

TEST(RecordingShellExit, RunsTheExitCleanUpsOnceInOrder) {
    for (const bool through_request : {true, false}) {
        RecordingShell shell;
        std::vector<int> ran;
        shell.add_exit_cleanup([&] { ran.push_back(1); });
        shell.add_exit_cleanup([&] { ran.push_back(2); });
        if (through_request) {
            ASSERT_TRUE(shell.request_exit(0).has_value());
            ASSERT_TRUE(shell.request_exit(0).has_value());
        } else {
            shell.cleanup_before_exit();
            shell.cleanup_before_exit();
        }
        EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    }
}

}  // namespace
}  // namespace nimbra::platform
