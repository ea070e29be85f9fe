#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/messages.hpp"
#include "core/local_state.hpp"
#include "platform/recording/recording_services.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace nimbra::app {
namespace {

struct Setup : ::testing::Test {
    testing::TestApp t;
    testing::TempFolder roaming;
    std::vector<std::string> order;
    DesktopParts desktop;
    const bridge::CommandTable commands = page_commands({});

    void SetUp() override {
        t.shell->roaming_folder = roaming.path();
        desktop.apply_launch_at_startup_default = [this](const AppHandle&) { order.emplace_back("default"); };
        desktop.launch_at_startup_enabled = [this](const AppHandle& app) -> Result<bool> {
            order.emplace_back(app.shell().has_window("main") ? "query after window" : "query");
            return true;
        };
        desktop.create_tray = [this](const AppHandle& app, bool flag) -> Result<void> {
            order.push_back(std::string(app.shell().has_window("main") ? "tray after window" : "tray") +
                            (flag ? " checked" : " unchecked"));
            return {};
        };
    }
};

TEST_F(Setup, RunsItsStepsInOrderAndBuildsTheMainWindow) {
    ASSERT_TRUE(run_setup(t.app, desktop, commands));
    EXPECT_EQ(order, (std::vector<std::string>{"default", "query", "tray after window checked"}));

    const auto main = t.shell->window("main");
    ASSERT_TRUE(main);
    const auto& description = main->description;
    EXPECT_EQ(description.url, "https://app.brightmoor.net/task");
    EXPECT_EQ(description.title, "Nimbra");
    EXPECT_EQ(description.inner_size.width, 1120);
    EXPECT_EQ(description.inner_size.height, 820);
    EXPECT_EQ(description.min_width, 380);
    EXPECT_EQ(description.min_height, 560);
    EXPECT_FALSE(description.decorations);
    EXPECT_TRUE(description.centered);
    EXPECT_EQ(description.drag_region_origin, "https://app.brightmoor.net");
    EXPECT_TRUE(description.reload_keys);
    EXPECT_TRUE(description.quit_key);
    EXPECT_TRUE(description.zoom_keys);  // the main window's page only: cards keep their scale
    const auto id = core::load_device_identifier(t.app);
    EXPECT_NE(description.startup_script.find("window.__NIMBRA_AUTOSTART__=true;"), std::string::npos);
    EXPECT_NE(description.startup_script.find("'brightmoor-todo-device-id','" + id + "'"), std::string::npos);
    ASSERT_TRUE(description.navigation_hook);
    EXPECT_TRUE(description.navigation_hook("https://app.brightmoor.net/task"));
    EXPECT_FALSE(description.navigation_hook("https://app.brightmoor.net/__nb_win_close"));
    EXPECT_TRUE(t.shell->window("main")->visible);
    EXPECT_EQ(description.command_markers.size(), commands.size());
    ASSERT_TRUE(description.page_command);
    description.page_command("https://app.brightmoor.net/task", "https://app.brightmoor.net/__nb_win_close");
    EXPECT_FALSE(t.shell->window("main")->visible);
}

TEST_F(Setup, AFailedQueryCountsAsOff) {
    desktop.launch_at_startup_enabled = [](const AppHandle&) -> Result<bool> { return fail("locked"); };
    ASSERT_TRUE(run_setup(t.app, desktop, commands));
    EXPECT_NE(t.shell->window("main")->description.startup_script.find("__NIMBRA_AUTOSTART__=false;"), std::string::npos);
    EXPECT_EQ(order.back(), "tray after window unchecked");
}

TEST_F(Setup, FailsWhenTheMainWindowOrTheTrayCannotBeBuilt) {
    t.shell->failing.insert("create_window");
    auto failed = run_setup(t.app, desktop, commands);
    ASSERT_FALSE(failed);
    // The log line names the step; the shell's own text stays as it was.
    EXPECT_EQ(failed.error().describe(), std::string(main_window_failed_context) + ": create_window failed");
    EXPECT_EQ(failed.error().message, "create_window failed");
    EXPECT_EQ(order, (std::vector<std::string>{"default", "query"}));

    t.shell->failing.clear();
    desktop.create_tray = [](const AppHandle&, bool) -> Result<void> { return fail("no image"); };
    failed = run_setup(t.app, desktop, commands);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().describe(), "failed to create the tray icon: no image");
    EXPECT_EQ(failed.error().message, "no image");
}

TEST(CloseToHide, HidesTheMainWindowWhileTheTrayShowsItsIconAndLetsOthersClose) {
    testing::TestApp t;
    platform::RecordingTrayHost tray;
    tray.created.emplace_back();
    t.shell->add_window("main", "https://app.brightmoor.net/task");
    EXPECT_TRUE(close_to_hide(t.app, "main", &tray));
    EXPECT_FALSE(t.shell->window("main")->visible);
    EXPECT_FALSE(t.shell->window("main")->minimised);
    EXPECT_FALSE(close_to_hide(t.app, "notif-0", &tray));

    t.shell->failing.insert("hide");
    EXPECT_TRUE(close_to_hide(t.app, "main", &tray));  // the close is still cancelled
}

TEST(CloseToHide, MinimisesTheMainWindowWhenNoTrayIconShows) {
    struct Case {
        const char* name;
        bool tray_service;
        bool icon_created;
        bool host_shows_it;
    };
    for (const auto& c : {Case{"no tray service", false, false, false}, Case{"no icon yet", true, false, true},
                          Case{"no tray host", true, true, false}}) {
        testing::TestApp t;
        platform::RecordingTrayHost tray;
        if (c.icon_created) tray.created.emplace_back();
        tray.shown = c.host_shows_it;
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        EXPECT_TRUE(close_to_hide(t.app, "main", c.tray_service ? &tray : nullptr)) << c.name;
        EXPECT_TRUE(t.shell->window("main")->visible) << c.name;
        EXPECT_TRUE(t.shell->window("main")->minimised) << c.name;
        EXPECT_FALSE(close_to_hide(t.app, "notif-0", c.tray_service ? &tray : nullptr)) << c.name;
    }
}

}  // namespace
}  // namespace nimbra::app
