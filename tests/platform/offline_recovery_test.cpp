/*
 * Pins down, through tables of inputs and expected answers, what follows a failed page load:
 * whether it counts as offline, what line the offline page gains, which short name stands for the
 * failure, and how long the next retry waits. The tests share no state, so their order does not
 * matter.
 */
#include "platform/offline_recovery.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace nimbra::platform {
namespace {

using std::chrono::milliseconds;

TEST(OfflineRecovery, OnlyUnreachableServicesShowTheNotice) {
    const std::vector<std::pair<LoadFailure, bool>> cases{
        {LoadFailure::name_resolution, true}, {LoadFailure::connection, true}, {LoadFailure::tls, true},
        {LoadFailure::untrusted_certificate, true},
        {LoadFailure::timed_out, true},       {LoadFailure::cancelled, false}, {LoadFailure::blocked, false},
        {LoadFailure::other, false},
    };
    for (const auto& [failure, offline] : cases)
        EXPECT_EQ(is_offline_failure(failure), offline) << static_cast<int>(failure);
}

// The page, the line and the name must agree: a failure has a name exactly when it has a line, and
// without one the page comes back unchanged.
TEST(OfflineRecovery, TheNoticeAddsALineOnlyWhenTheNetworkWasNotAtFault) {
    // The second paragraph fixes the place of the added line: right after the first paragraph, not
    // at the end of the body.
    const std::string page = "<body><h1>Nimbra</h1><p>Couldn't reach the network.</p><p>x</p></body>";
    const struct {
        LoadFailure failure;
        const char* name;  // in the notice's address; nullptr: none
        const char* page;
    } cases[] = {
        {LoadFailure::untrusted_certificate, "certificate",
         "<body><h1>Nimbra</h1><p>Couldn't reach the network.</p>\n  <p class=\"failure\">The service's certificate "
         "is not trusted.</p><p>x</p></body>"},
        {LoadFailure::name_resolution, "name",
         "<body><h1>Nimbra</h1><p>Couldn't reach the network.</p>\n  <p class=\"failure\">The service's name could "
         "not be found.</p><p>x</p></body>"},
        {LoadFailure::connection, nullptr, page.c_str()},
        {LoadFailure::tls, nullptr, page.c_str()},
        {LoadFailure::timed_out, nullptr, page.c_str()},
        {LoadFailure::cancelled, nullptr, page.c_str()},
        {LoadFailure::blocked, nullptr, page.c_str()},
        {LoadFailure::other, nullptr, page.c_str()},
    };
    for (const auto& c : cases) {
        const int kind = static_cast<int>(c.failure);
        EXPECT_EQ(offline_notice_with_failure(page, c.failure), c.page) << kind;
        EXPECT_EQ(offline_failure_line(c.failure).has_value(), c.name != nullptr) << kind;
        const auto name = offline_failure_name(c.failure);
        // Ends the test on a mismatch, as an empty optional must not be dereferenced below.
        ASSERT_EQ(name.has_value(), c.name != nullptr) << kind;
        if (c.name) {
            EXPECT_EQ(*name, c.name);
            EXPECT_EQ(offline_failure_named(c.name), c.failure);
        }
    }
    // A page without a paragraph stays as it is.
    EXPECT_EQ(offline_notice_with_failure("<h1>x</h1>", LoadFailure::name_resolution), "<h1>x</h1>");
    // Names match exactly: case and a trailing blank count, and tls and connection are kinds of
    // failure without a name.
    for (const char* unknown : {"", "tls", "Name", "certificate ", "connection"})
        EXPECT_FALSE(offline_failure_named(unknown).has_value()) << unknown;
}

TEST(OfflineRecovery, RetriesWaitTwoSecondsDoublingToAMinute) {
    // The delay is 2000 ms doubled once per attempt, counted from 0: attempt 4 gives 32000, and
    // attempt 5 would give 64000 but is held to 60000. The last two rows keep huge attempts at the
    // cap, where a plain shift by the attempt would be undefined.
    const std::vector<std::pair<unsigned, milliseconds>> cases{
        {0, milliseconds{2000}},  {1, milliseconds{4000}},   {2, milliseconds{8000}},
        {3, milliseconds{16000}}, {4, milliseconds{32000}},  {5, milliseconds{60000}},
        {6, milliseconds{60000}}, {64, milliseconds{60000}}, {~0U, milliseconds{60000}},
    };
    for (const auto& [attempt, delay] : cases) EXPECT_EQ(offline_retry_delay(attempt), delay) << attempt;
}

}  // namespace
}  // namespace nimbra::platform
