/*
 * Pins down which load failures count as being offline and how long each retry then waits, with
 * one table of cases for each function.
 */
#include "platform/offline_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

namespace nimbra::platform {
namespace {

using std::chrono::milliseconds;

TEST(OfflineRecovery, OnlyUnreachableServicesShowTheNotice) {
    const std::vector<std::pair<LoadFailure, bool>> cases{
        {LoadFailure::name_resolution, true}, {LoadFailure::connection, true}, {LoadFailure::tls, true},
        {LoadFailure::timed_out, true},       {LoadFailure::cancelled, false}, {LoadFailure::blocked, false},
        {LoadFailure::other, false},
    };
    for (const auto& [failure, offline] : cases)
        EXPECT_EQ(is_offline_failure(failure), offline) << static_cast<int>(failure);
}

TEST(OfflineRecovery, RetriesWaitTwoSecondsDoublingToAMinute) {
    // The delay is 2000 ms times two to the power of the attempt: attempt 4 gives 32000, and
    // attempt 5 would give 64000 but is held to 60000. Attempts 64 and ~0U lie beyond the width of
    // a 64-bit shift, so the attempt has to be bounded before it is used as one.
    const std::vector<std::pair<unsigned, milliseconds>> cases{
        {0, milliseconds{2000}},  {1, milliseconds{4000}},   {2, milliseconds{8000}},
        {3, milliseconds{16000}}, {4, milliseconds{32000}},  {5, milliseconds{60000}},
        {6, milliseconds{60000}}, {64, milliseconds{60000}}, {~0U, milliseconds{60000}},
    };
    for (const auto& [attempt, delay] : cases) EXPECT_EQ(offline_retry_delay(attempt), delay) << attempt;
}

}  // namespace
}  // namespace nimbra::platform
