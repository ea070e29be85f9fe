/*
 * Checks run_setup with desktop parts that only note when they are called, and close_to_hide with
 * a recorded tray. The set-up has two phases: the steps inside the call, whose failure is
 * returned, and the tray, which is posted for later and whose failure ends the program with exit
 * code 1. Tests therefore call run_posted between the two and look at the state on both sides. The
 * close tests vary whether a tray icon can bring a hidden window back.
 */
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
    // Built without a logon factory, which is enough here: of these commands the tests run only
    // the window's close.
    const bridge::CommandTable commands = page_commands({});

    void SetUp() override {
        t.shell->roaming_folder = roaming.path();
        desktop.apply_launch_at_startup_default = [this](const AppHandle&) { order.emplace_back("default"); };
        desktop.launch_at_startup_enabled = [this](const AppHandle& app) -> Result<bool> {
            // The entry also records whether the window exists yet. The query has to come first,
            // because its answer is written into the window's start-up script.
            order.emplace_back(app.shell().has_window("main") ? "query after window" : "query");
            return true;
        };
        desktop.create_tray = [this](const AppHandle& app, bool flag) -> Result<void> {
            // Notes both the moment and the flag received, so "tray after window checked" proves
            // that the query's true reached the tray.
            order.push_back(std::string(app.shell().has_window("main") ? "tray after window" : "tray") +
                            (flag ? " checked" : " unchecked"));
            return {};
        };
    }
};

TEST_F(Setup, RunsItsStepsInOrderAndBuildsTheMainWindow) {
    ASSERT_TRUE(run_setup(t.app, desktop, commands));
    // The tray waits for the main window's first page, on a later turn of the loop.
    EXPECT_EQ(order, (std::vector<std::string>{"default", "query"}));
    t.shell->run_posted();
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
    // Its web process's faults load the task page again; the window stays.
    EXPECT_TRUE(description.recovers_from_engine_faults);
    // Loaded after the set-up, so the check below shows that the page was given the same
    // identifier that local state holds.
    const auto id = core::load_device_identifier(t.app);
    EXPECT_NE(description.startup_script.find("window.__NIMBRA_AUTOSTART__=true;"), std::string::npos);
    EXPECT_NE(description.startup_script.find("'brightmoor-todo-device-id','" + id + "'"), std::string::npos);
    ASSERT_TRUE(description.navigation_hook);
    // True lets a navigation go on, false stops it: the task page loads, while a command's address
    // never does.
    EXPECT_TRUE(description.navigation_hook("https://app.brightmoor.net/task"));
    EXPECT_FALSE(description.navigation_hook("https://app.brightmoor.net/__nb_win_close"));
    EXPECT_TRUE(t.shell->window("main")->visible);
    EXPECT_EQ(description.command_markers.size(), commands.size());
    ASSERT_TRUE(description.page_command);
    // The first address is the page that asks, the second the one it asked for.
    description.page_command("https://app.brightmoor.net/task", "https://app.brightmoor.net/__nb_win_close");
    // Without a tray, the page's close minimises.
    EXPECT_TRUE(t.shell->window("main")->minimised);
    // A page's request for a new window goes to the browser, never to a window.
    ASSERT_TRUE(description.new_window_hook);
    description.new_window_hook("https://example.org/new");
    // Whole lists are compared, so a second opening or an extra window would fail as well.
    EXPECT_EQ(t.shell->opened_urls(), std::vector<std::string>{"https://example.org/new"});
    EXPECT_EQ(t.shell->window_labels(), std::vector<std::string>{"main"});
}

TEST_F(Setup, AFailedQueryCountsAsOff) {
    // Replaces the fixture's query, so the error must become false in both places: the page's flag
    // and the tray's tick.
    desktop.launch_at_startup_enabled = [](const AppHandle&) -> Result<bool> { return fail("locked"); };
    ASSERT_TRUE(run_setup(t.app, desktop, commands));
    EXPECT_NE(t.shell->window("main")->description.startup_script.find("__NIMBRA_AUTOSTART__=false;"), std::string::npos);
    t.shell->run_posted();
    EXPECT_EQ(order.back(), "tray after window unchecked");
}

TEST_F(Setup, FailsWhenTheMainWindowOrTheTrayCannotBeBuilt) {
    // Makes the recorded shell refuse this one call; the steps before it still run.
    t.shell->failing.insert("create_window");
    auto failed = run_setup(t.app, desktop, commands);
    ASSERT_FALSE(failed);
    // The log line names the step; the shell's own text stays as it was.
    EXPECT_EQ(failed.error().describe(), std::string(main_window_failed_context) + ": create_window failed");
    EXPECT_EQ(failed.error().message, "create_window failed");
    // The query ran and nothing after it did: a failed window stops the set-up before the tray.
    EXPECT_EQ(order, (std::vector<std::string>{"default", "query"}));

    // The tray comes after the call: its failure ends the program then, saying why.
    testing::TestApp later;
    // A second app is needed because the first one's shell still refuses to create windows.
    later.shell->roaming_folder = roaming.path();
    desktop.create_tray = [](const AppHandle&, bool) -> Result<void> { return fail("no image"); };
    ASSERT_TRUE(run_setup(later.app, desktop, commands));
    // No exit code yet: the set-up succeeded, and the tray's failure can only come with the posted
    // work.
    EXPECT_FALSE(later.shell->exit_code());
    ::testing::internal::CaptureStderr();
    later.shell->run_posted();
    // The whole output is compared: the program's prefix, then the step that failed, then the
    // cause "no image".
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("nimbra: set-up failed: ") + tray_failed_context + ": no image\n");
    EXPECT_EQ(later.shell->exit_code(), 1);
}

TEST(CloseToHide, HidesTheMainWindowWhileTheTrayShowsItsIconAndLetsOthersClose) {
    testing::TestApp t;
    platform::RecordingTrayHost tray;
    // One entry in the list stands for an icon that was created; its content does not matter here.
    tray.created.emplace_back();
    t.shell->add_window("main", "https://app.brightmoor.net/task");
    // True means that the close is cancelled and the window lives on, hidden; for another label
    // such as "notif-0" the answer is false and the window may close.
    EXPECT_TRUE(close_to_hide(t.app, "main", &tray));
    EXPECT_FALSE(t.shell->window("main")->visible);
    EXPECT_FALSE(t.shell->window("main")->minimised);
    EXPECT_FALSE(close_to_hide(t.app, "notif-0", &tray));

    // With hiding made to fail, the answer must not change, or the main window would be lost along
    // with the hidden state.
    t.shell->failing.insert("hide");
    EXPECT_TRUE(close_to_hide(t.app, "main", &tray));  // the close is still cancelled
}

TEST(CloseToHide, MinimisesTheMainWindowWhenNoTrayIconShows) {
    // Each case takes away something the icon needs: the service itself, the created icon, or a
    // host that shows it. Hiding the window in any of them would leave the user no icon to bring
    // it back with.
    struct Case {
        const char* name;
        bool tray_service;
        bool icon_created;
        bool host_shows_it;
    };
    for (const auto& c : {Case{"no tray service", false, false, false}, Case{"no icon yet", true, false, true},
                          Case{"no tray host", true, true, false}}) {
        // Fresh for each case, so a window minimised by one case cannot satisfy the next.
        testing::TestApp t;
        platform::RecordingTrayHost tray;
        if (c.icon_created) tray.created.emplace_back();
        tray.shown = c.host_shows_it;
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        // A null pointer stands for the absent service, so the function has to accept it.
        EXPECT_TRUE(close_to_hide(t.app, "main", c.tray_service ? &tray : nullptr)) << c.name;
        EXPECT_TRUE(t.shell->window("main")->visible) << c.name;
        // Minimised but still visible: this sets the fallback apart from hiding, which clears
        // visible.
        EXPECT_TRUE(t.shell->window("main")->minimised) << c.name;
        EXPECT_FALSE(close_to_hide(t.app, "notif-0", c.tray_service ? &tray : nullptr)) << c.name;
    }
}

}  // namespace
}  // namespace nimbra::app
