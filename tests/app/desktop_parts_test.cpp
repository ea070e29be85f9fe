/*
 * Runs the set-up with the program's own desktop parts and commands over a recording logon service
 * and tray host. The tests compare the places where launching at startup shows: the logon entry,
 * the tick in the tray menu and the flag in the page's start-up script. A second app over the same
 * folder, logon service and host plays the program's next start.
 */
#include "app/desktop_parts.hpp"

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "core/local_state.hpp"
#include "platform/recording/recording_services.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace nimbra::app {
namespace {

struct DesktopParts : ::testing::Test {
    testing::TestApp t;
    testing::TempFolder roaming;
    std::shared_ptr<platform::RecordingLogon> logon = std::make_shared<platform::RecordingLogon>();
    std::shared_ptr<platform::RecordingTrayHost> host = std::make_shared<platform::RecordingTrayHost>();
    // Hands out the one shared service, so the set-up and the page's command act on the entry the
    // tests look at.
    LogonServiceFactory make_logon = [this](const AppHandle&) { return logon; };
    bridge::CommandTable commands;

    void SetUp() override {
        t.shell->roaming_folder = roaming.path();
        commands = page_commands(make_logon);
    }
    // The set-up, and the tray after it, which waits for the main window's first page.
    [[nodiscard]] bool start(testing::TestApp& app) {
        const bool set_up = run_setup(app.app, desktop_parts(make_logon, host), commands).has_value();
        app.shell->run_posted();
        // Tells of the set-up call alone; a tray that fails in the posted work shows in the exit
        // code instead.
        return set_up;
    }
    // The autostart item is the fourth entry of the newest tray, so after a second start this
    // reads the second tray. A tray must have been created.
    [[nodiscard]] const platform::MenuEntry& check_item() const { return host->created.back().menu[3]; }
    [[nodiscard]] std::string startup_script() const { return t.shell->window("main")->description.startup_script; }
};

TEST_F(DesktopParts, FirstStartEnablesTheEntryAndTicksTheMenu) {
    ASSERT_TRUE(start(t));
    EXPECT_TRUE(logon->entry);
    ASSERT_EQ(host->created.size(), 1u);
    EXPECT_TRUE(check_item().check->checked());
    EXPECT_NE(startup_script().find("__NIMBRA_AUTOSTART__=true;"), std::string::npos);
}

TEST_F(DesktopParts, AStartAfterUntickingLeavesTheEntryOff) {
    ASSERT_TRUE(start(t));
    host->created.back().on_menu_event("autostart");
    ASSERT_FALSE(logon->entry);

    // The entry was off before the first start too, and that start enabled it; what keeps it off
    // now must be something the first run left behind.
    testing::TestApp next;
    next.shell->roaming_folder = roaming.path();
    ASSERT_TRUE(start(next));
    EXPECT_FALSE(logon->entry);
    EXPECT_FALSE(check_item().check->checked());
    EXPECT_NE(next.shell->window("main")->description.startup_script.find("__NIMBRA_AUTOSTART__=false;"),
              std::string::npos);
}

TEST_F(DesktopParts, AnEntrySwitchedOffByHandIsSwitchedOnAtTheNextStart) {
    logon->entry = true;
    logon->switched_off_by_user = true;
    ASSERT_TRUE(start(t));
    // The query is asked rather than the entry field, which was already true before the start and
    // would prove nothing.
    EXPECT_TRUE(*logon->query());
    EXPECT_TRUE(check_item().check->checked());
}

TEST_F(DesktopParts, AFailingServiceStillGivesAWindowAndAnUntickedTray) {
    logon->failing = {"enable", "query"};
    ASSERT_TRUE(start(t));
    EXPECT_TRUE(t.shell->window("main"));
    EXPECT_FALSE(check_item().check->checked());
}

TEST_F(DesktopParts, AnUndecodableTrayImageFailsTheSetUp) {
    host->failure = "broken image";
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start(t));  // the main window is up; the tray comes after it
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("broken image"), std::string::npos);
    EXPECT_EQ(t.shell->exit_code(), 1);
}

TEST_F(DesktopParts, ThePagesCommandSwitchesOnlyForOnEqualsOne) {
    ASSERT_TRUE(start(t));
    struct Case {
        const char* query;
        bool on;
    };
    // Names are matched with their case and only the value 1 counts, but it may stand anywhere:
    // "?on=2&on=1" switches on.
    const std::vector<Case> cases = {{"?on=1", true},  {"?on=0", false},   {"?on=true", false},
                                     {"?ON=1", false}, {"", false},        {"?x=2&on=1", true},
                                     {"?on=2&on=1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Starts from the opposite state, so a command that did nothing would fail the check.
        logon->entry = !c.on;
        core::set_autostart_marker(t.app, !c.on);
        // False means the navigation is cancelled: the address is a command, and the page stays
        // where it is.
        EXPECT_FALSE(t.shell->navigate("main", std::string("https://app.brightmoor.net/__nb_autostart") + c.query));
        EXPECT_EQ(logon->entry, c.on);
        EXPECT_EQ(core::autostart_marker_exists(t.app), !c.on);
        EXPECT_TRUE(check_item().check->checked());  // the tray mark is left alone
    }
}

}  // namespace
}  // namespace nimbra::app
