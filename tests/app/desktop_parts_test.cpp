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
    LogonServiceFactory make_logon = [this](const AppHandle&) { return logon; };
    bridge::CommandTable commands;

    void SetUp() override {
        t.shell->roaming_folder = roaming.path();
        commands = page_commands(make_logon);
    }
    [[nodiscard]] const platform::MenuEntry& check_item() const { return host->created.back().menu[3]; }
    [[nodiscard]] std::string startup_script() const { return t.shell->window("main")->description.startup_script; }
};

TEST_F(DesktopParts, FirstStartEnablesTheEntryAndTicksTheMenu) {
    ASSERT_TRUE(run_setup(t.app, desktop_parts(make_logon, host), commands));
    EXPECT_TRUE(logon->entry);
    ASSERT_EQ(host->created.size(), 1u);
    EXPECT_TRUE(check_item().check->checked());
    EXPECT_NE(startup_script().find("__NIMBRA_AUTOSTART__=true;"), std::string::npos);
}

TEST_F(DesktopParts, AStartAfterUntickingLeavesTheEntryOff) {
    ASSERT_TRUE(run_setup(t.app, desktop_parts(make_logon, host), commands));
    host->created.back().on_menu_event("autostart");
    ASSERT_FALSE(logon->entry);

    testing::TestApp next;
    next.shell->roaming_folder = roaming.path();
    ASSERT_TRUE(run_setup(next.app, desktop_parts(make_logon, host), commands));
    EXPECT_FALSE(logon->entry);
    EXPECT_FALSE(check_item().check->checked());
    EXPECT_NE(next.shell->window("main")->description.startup_script.find("__NIMBRA_AUTOSTART__=false;"),
              std::string::npos);
}

TEST_F(DesktopParts, AnEntrySwitchedOffByHandIsSwitchedOnAtTheNextStart) {
    logon->entry = true;
    logon->switched_off_by_user = true;
    ASSERT_TRUE(run_setup(t.app, desktop_parts(make_logon, host), commands));
    EXPECT_TRUE(*logon->query());
    EXPECT_TRUE(check_item().check->checked());
}

TEST_F(DesktopParts, AFailingServiceStillGivesAWindowAndAnUntickedTray) {
    logon->failing = {"enable", "query"};
    ASSERT_TRUE(run_setup(t.app, desktop_parts(make_logon, host), commands));
    EXPECT_TRUE(t.shell->window("main"));
    EXPECT_FALSE(check_item().check->checked());
}

TEST_F(DesktopParts, AnUndecodableTrayImageFailsTheSetUp) {
    host->failure = "broken image";
    const auto setup = run_setup(t.app, desktop_parts(make_logon, host), commands);
    ASSERT_FALSE(setup);
    EXPECT_NE(setup.error().message.find("broken image"), std::string::npos);
}

TEST_F(DesktopParts, ThePagesCommandSwitchesOnlyForOnEqualsOne) {
    ASSERT_TRUE(run_setup(t.app, desktop_parts(make_logon, host), commands));
    struct Case {
        const char* query;
        bool on;
    };
    const std::vector<Case> cases = {{"?on=1", true},  {"?on=0", false},   {"?on=true", false},
                                     {"?ON=1", false}, {"", false},        {"?x=2&on=1", true},
                                     {"?on=2&on=1", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        logon->entry = !c.on;
        core::set_autostart_marker(t.app, !c.on);
        EXPECT_FALSE(t.shell->navigate("main", std::string("https://app.brightmoor.net/__nb_autostart") + c.query));
        EXPECT_EQ(logon->entry, c.on);
        EXPECT_EQ(core::autostart_marker_exists(t.app), !c.on);
        EXPECT_TRUE(check_item().check->checked());  // the tray mark is left alone
    }
}

}  // namespace
}  // namespace nimbra::app
