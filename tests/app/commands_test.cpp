/*
 * Checks the table of page commands from two sides: what its rows say, and what a navigation makes
 * them do. For the first, each row is turned into a line of text and compared with the expected
 * list. For the second, a fixture swaps the handlers for recorders, so that addresses pass through
 * bridge::run_page_command without the commands' real effects. The recorders and the test share
 * one list, guarded by a mutex because a row may run on another thread.
 */
#include "app/commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/page_command.hpp"
#include "platform/recording/recording_services.hpp"
#include "support/test_app.hpp"

namespace nimbra::app {
namespace {

// The page that asks for the commands, as the shell reports it.
const std::string service_page = "https://app.brightmoor.net/task";

using bridge::Argument;
using bridge::Parameter;
using bridge::Pick;
using bridge::RunsOn;

// One row as a line of text, so that a difference reads at a glance.
std::string describe(const bridge::CommandRow& row) {
    std::string text = row.marker;
    for (const Parameter& parameter : row.parameters) {
        text += parameter.pick == Pick::first ? " first(" : parameter.pick == Pick::last ? " last(" : " any_is_1(";
        text += parameter.name;
        // A parameter without a fallback prints none, which keeps it apart from one whose fallback
        // is empty: "first(url)" against "first(did, default "")".
        if (parameter.fallback) text += ", default \"" + *parameter.fallback + "\"";
        text += ")";
    }
    text += row.runs_on == RunsOn::main_thread ? " on the main thread" : " on a background task";
    return text;
}

TEST(PageCommands, TableHasTheMarkersInOrderWithTheirParameterRules) {
    const std::vector<std::string> expected = {
        R"(__nb_desktop_google first(did, default "") on the main thread)",
        R"(__nb_notify last(title, default "Nimbra") last(body, default "") on the main thread)",
        R"(__nb_open_external first(url) on the main thread)",
        R"(__nb_autostart any_is_1(on) on the main thread)",
        R"(__nb_check_update on the main thread)",
        R"(__nb_do_update on the main thread)",
        R"(__nb_win_min on the main thread)",
        R"(__nb_win_max on the main thread)",
        R"(__nb_win_close on the main thread)",
    };
    auto logon = std::make_shared<platform::RecordingLogon>();
    // With a logon factory given, the autostart row has a handler too, so the loop can demand one
    // of each row.
    const auto table = page_commands([logon](const AppHandle&) { return logon; });
    std::vector<std::string> described;
    for (const auto& row : table) {
        described.push_back(describe(row));
        // Checked apart from the text, which does not show whether a handler is set.
        EXPECT_TRUE(row.handler) << row.marker;
    }
    // Comparing whole lists pins the order as well, and the order settles which command runs when
    // an address holds two markers.
    EXPECT_EQ(described, expected);
}

TEST(PageCommands, WithoutALogonServiceOnlyAutostartHasNoHandler) {
    // The equality works both ways: it fails if autostart has a handler, and also if another row
    // lacks one.
    for (const auto& row : page_commands({})) EXPECT_EQ(!row.handler, row.marker == "__nb_autostart") << row.marker;
}

// The program's rows with each handler replaced by one that records what it
// was given and on which thread it ran.
struct PageCommandRows : ::testing::Test {
    testing::TestApp t;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> ran;
    // The fixture's own copy, built without a logon factory; SetUp gives each row a handler, the
    // empty autostart one included.
    bridge::CommandTable table = page_commands({});

    void SetUp() override {
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        for (auto& row : table) {
            // The captures are evaluated here, on the test's thread, so caller is that thread's
            // id; the handler compares it with the thread it runs on later.
            row.handler = [this, marker = row.marker, caller = std::this_thread::get_id()](
                              const AppHandle&, const std::vector<Argument>& arguments) {
                std::string entry = marker;
                // Flags are written bare and strings in quotes, so true and "true" cannot be
                // confused, and an empty string still shows as "".
                for (const auto& argument : arguments)
                    entry += std::holds_alternative<bool>(argument)
                                 ? (std::get<bool>(argument) ? " true" : " false")
                                 : " \"" + std::get<std::string>(argument) + "\"";
                entry += std::this_thread::get_id() == caller ? " (caller)" : " (other thread)";
                std::lock_guard lock(mutex);
                ran.push_back(std::move(entry));
                changed.notify_all();
            };
        }
    }

    // What one navigation ran, waiting a while for a background task.
    std::vector<std::string> navigate(const std::string& url) {
        {
            // Emptied before the navigation; otherwise an entry from the previous one would end
            // the wait at once and be returned as this one's result.
            std::lock_guard lock(mutex);
            ran.clear();
        }
        bridge::run_page_command(t.app, table, service_page, url);
        std::unique_lock lock(mutex);
        // The condition is tested before sleeping, so a handler that ran on the calling thread
        // costs no wait. If nothing runs, the wait gives up after ten seconds and the empty list
        // fails the caller's comparison instead of hanging the test.
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return !ran.empty(); });
        return ran;
    }
};

TEST_F(PageCommandRows, ReadParametersByTheirRulesAndRunWhereTheySay) {
    // Repeated names show the rules at work: did=a+b&did=c gives "a b", the first value with its
    // plus read as a space; title=1&title=2 gives "2", the last; on=0&on=1 gives true, since one
    // value equal to 1 is enough, while on=true gives false.
    const struct {
        std::string url;
        std::vector<std::string> ran;
    } cases[] = {
        {"https://app.brightmoor.net/__nb_desktop_google", {R"(__nb_desktop_google "" (caller))"}},
        {"https://app.brightmoor.net/__nb_desktop_google?did=a+b&did=c", {R"(__nb_desktop_google "a b" (caller))"}},
        {"https://app.brightmoor.net/__nb_notify", {R"(__nb_notify "Nimbra" "" (caller))"}},
        {"https://app.brightmoor.net/__nb_notify?title=1&title=2&body=x&body=y",
         {R"(__nb_notify "2" "y" (caller))"}},
        {"https://app.brightmoor.net/__nb_open_external?url=https://a/&url=https://b/",
         {R"(__nb_open_external "https://a/" (caller))"}},
        {"https://app.brightmoor.net/__nb_autostart?on=0&on=1", {R"(__nb_autostart true (caller))"}},
        {"https://app.brightmoor.net/__nb_autostart?on=true", {R"(__nb_autostart false (caller))"}},
        {"https://app.brightmoor.net/__nb_autostart", {R"(__nb_autostart false (caller))"}},
        {"https://app.brightmoor.net/__nb_check_update?x=1", {R"(__nb_check_update (caller))"}},
        {"https://app.brightmoor.net/__nb_do_update", {R"(__nb_do_update (caller))"}},
        {"https://app.brightmoor.net/__nb_win_min", {R"(__nb_win_min (caller))"}},
        {"https://app.brightmoor.net/__nb_win_max", {R"(__nb_win_max (caller))"}},
        {"https://app.brightmoor.net/__nb_win_close", {R"(__nb_win_close (caller))"}},
        // The first row whose marker is in the address decides.
        {"https://app.brightmoor.net/__nb_win_min?__nb_notify", {R"(__nb_notify "Nimbra" "" (caller))"}},
        {"https://app.brightmoor.net/__nb_do_update#__nb_check_update", {R"(__nb_check_update (caller))"}},
    };
    for (const auto& c : cases) EXPECT_EQ(navigate(c.url), c.ran) << c.url;
}

// The url parameter has no default, so an address without it must not reach the handler at all.
TEST_F(PageCommandRows, OpenExternalRunsNothingWithoutAnAddress) {
    bridge::run_page_command(t.app, table, service_page, "https://app.brightmoor.net/__nb_open_external?x=1");
    // The list is read directly, because navigate would spend its full ten seconds waiting for an
    // entry that must not come. The row runs on the calling thread, so a wrong run would already
    // be recorded.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(ran.empty());
}

}  // namespace
}  // namespace nimbra::app
