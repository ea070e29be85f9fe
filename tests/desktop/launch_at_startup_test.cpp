#include "desktop/launch_at_startup.hpp"

#include <gtest/gtest.h>

#include "core/local_state.hpp"
#include "common/file_io.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"
#include "platform/recording/recording_services.hpp"

namespace nimbra::desktop {
namespace {

using namespace nimbra::platform;  // the tray and log-on interfaces and their doubles

struct LaunchAtStartup : ::testing::Test {
    testing::TestApp t;
    testing::TempFolder roaming;
    platform::RecordingLogon logon;

    void SetUp() override { t.shell->roaming_folder = roaming.path(); }
    [[nodiscard]] std::filesystem::path marker() const {
        return roaming.path() / "net.brightmoor.task" / ".autostart_disabled";
    }
};

TEST_F(LaunchAtStartup, DefaultEnablesOnEveryStartWithoutTheMarker) {
    logon.switched_off_by_user = true;  // switched off outside the program
    apply_launch_at_startup_default(t.app, logon);
    EXPECT_EQ(logon.calls, std::vector<std::string>{"enable"});
    EXPECT_TRUE(*launch_at_startup_enabled(logon));

    logon.entry = false;  // removed outside the program: the next start writes it again
    apply_launch_at_startup_default(t.app, logon);
    EXPECT_TRUE(logon.entry);
}

TEST_F(LaunchAtStartup, DefaultLeavesTheEntryAloneWhileTheMarkerExists) {
    core::set_autostart_marker(t.app, false);
    apply_launch_at_startup_default(t.app, logon);
    EXPECT_TRUE(logon.calls.empty());
    EXPECT_FALSE(logon.entry);
}

// A marker the program did not write still keeps the entry alone at start,
// and a folder survives the user's "on", so the start after it stays off.
TEST_F(LaunchAtStartup, MarkersOfEveryKindKeepTheDefaultOff) {
    const struct {
        const char* kind;
        void (*make)(const std::filesystem::path& marker);
        bool off_after_switching_on;
    } cases[] = {
        {"empty folder", [](const std::filesystem::path& m) { std::filesystem::create_directories(m); }, true},
#ifndef _WIN32
        // MinGW's std::filesystem makes no links (Windows makes them only with
        // a privilege or in developer mode): the link cases are Linux's.
        {"link that names nothing",
         [](const std::filesystem::path& m) { std::filesystem::create_symlink(m.parent_path() / "gone", m); },
         false},
#endif
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::filesystem::remove_all(marker().parent_path());
        std::filesystem::create_directories(marker().parent_path());
        c.make(marker());

        platform::RecordingLogon start;
        apply_launch_at_startup_default(t.app, start);
        EXPECT_TRUE(start.calls.empty());

        platform::RecordingLogon page;
        set_launch_at_startup(t.app, page, true);
        EXPECT_TRUE(page.entry);
        page.entry = false;  // removed outside the program before the next start
        page.calls.clear();
        apply_launch_at_startup_default(t.app, page);
        EXPECT_EQ(page.entry, !c.off_after_switching_on);
    }
}

TEST_F(LaunchAtStartup, DefaultIgnoresAFailingService) {
    logon.failing.insert("enable");
    apply_launch_at_startup_default(t.app, logon);
    EXPECT_FALSE(*launch_at_startup_enabled(logon));
    logon.failing.insert("query");
    EXPECT_FALSE(launch_at_startup_enabled(logon).has_value());
}

struct ToggleCase {
    const char* name;
    bool entry_before;
    std::set<std::string> failing;
    bool expected_on;
    std::vector<std::string> expected_calls;
};

TEST_F(LaunchAtStartup, ToggleSwitchesFromTheCurrentState) {
    const std::vector<ToggleCase> cases = {
        {"on turns off", true, {}, false, {"query", "disable"}},
        {"off turns on", false, {}, true, {"query", "enable"}},
        {"a failed query counts as off", true, {"query"}, true, {"query", "enable"}},
        {"a failed disable still records off", true, {"disable"}, false, {"query", "disable"}},
        {"a failed enable still records on", false, {"enable"}, true, {"query", "enable"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RecordingLogon service;
        service.entry = c.entry_before;
        service.failing = c.failing;
        // Marker and mark start opposite to the expected outcome.
        core::set_autostart_marker(t.app, !c.expected_on);
        CheckItem item(!c.expected_on);
        std::vector<bool> shown;
        item.subscribe([&](bool checked) { shown.push_back(checked); });

        toggle_launch_at_startup(t.app, service, item);

        EXPECT_EQ(service.calls, c.expected_calls);
        EXPECT_EQ(item.checked(), c.expected_on);
        EXPECT_EQ(shown, std::vector<bool>{c.expected_on});
        EXPECT_EQ(core::autostart_marker_exists(t.app), !c.expected_on);
    }
}

TEST_F(LaunchAtStartup, TogglingTwiceFromOffWritesTheMarkerWithOne) {
    CheckItem item(false);
    toggle_launch_at_startup(t.app, logon, item);
    EXPECT_TRUE(logon.entry);
    toggle_launch_at_startup(t.app, logon, item);
    EXPECT_FALSE(logon.entry);
    EXPECT_FALSE(item.checked());
    EXPECT_EQ(read_whole_file(marker()), "1");
}

TEST_F(LaunchAtStartup, ThePageSwitchMovesEntryAndMarkerTogether) {
    set_launch_at_startup(t.app, logon, false);
    EXPECT_EQ(logon.calls, std::vector<std::string>{"disable"});  // fails: no entry; ignored
    EXPECT_EQ(read_whole_file(marker()), "1");

    set_launch_at_startup(t.app, logon, true);
    EXPECT_TRUE(logon.entry);
    EXPECT_FALSE(std::filesystem::exists(marker()));

    logon.failing.insert("disable");
    set_launch_at_startup(t.app, logon, false);
    EXPECT_TRUE(logon.entry);
    EXPECT_TRUE(std::filesystem::exists(marker()));
}

}  // namespace
}  // namespace nimbra::desktop
