/*
 * Takes run_program from its start to its exit status on recording doubles. Start holds the
 * doubles and the Platform that leads to them; a test changes a double, runs the program and reads
 * back calls, windows or standard error. With these doubles run_program returns while the main
 * window can still be looked up, so a test can go on to act on the started program.
 */
#include "app/program.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/recording/recording_services.hpp"
#include "platform/recording/recording_shell.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::app {
namespace {

// A start with recording doubles of every platform part.
struct Start {
    testing::TempFolder roaming;
    std::shared_ptr<platform::RecordingShell> shell = std::make_shared<platform::RecordingShell>();
    std::shared_ptr<platform::RecordingProcess> process = std::make_shared<platform::RecordingProcess>();
    std::shared_ptr<platform::RecordingInstanceGuard> instance = std::make_shared<platform::RecordingInstanceGuard>();
    std::shared_ptr<platform::RecordingTrayHost> tray = std::make_shared<platform::RecordingTrayHost>();
    std::shared_ptr<platform::RecordingLogon> logon = std::make_shared<platform::RecordingLogon>();
    Platform parts;

    Start() {
        shell->roaming_folder = roaming.path();
        parts.process = process;
        parts.make_shell = [this]() -> Result<std::shared_ptr<platform::Shell>> { return shell; };
        parts.instance = instance;
        parts.make_logon = [this](const AppHandle&) { return logon; };
        parts.tray = tray;
    }
    // The windows go first, while the folder and the doubles still exist: a destructor's body runs
    // before its members are destroyed.
    ~Start() { shell->forget_windows(); }
    // The factories in parts capture this, so those of a copy would still use the original's
    // members.
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;
};

TEST(RunProgram, SetsTheWebViewVariableBuildsTheConfigurationOnALargeStackAndRuns) {
    Start t;
    // The names bind to Start's members in the order of declaration, so adding or moving one there
    // means changing each such list.
    auto& [roaming, shell, process, instance, tray, logon, parts] = t;
    // A value is planted first to show that the program replaces it instead of adding to it.
    process->variables[webview_arguments_variable] = "--inherited";
    EXPECT_EQ(run_program(parts), 0);
    EXPECT_EQ(process->variables[webview_arguments_variable],
              "--disable-background-timer-throttling --disable-renderer-backgrounding "
              "--disable-backgrounding-occluded-windows");
    // Exactly one large-stack thread is expected, of 8 * 1024 * 1024 = 8388608 bytes.
    EXPECT_EQ(process->stacks, std::vector<std::size_t>{std::size_t{8} * 1024 * 1024});
    EXPECT_TRUE(shell->window("main"));
    EXPECT_EQ(tray->created.size(), 1u);
    EXPECT_TRUE(logon->entry);  // launch at log-on is on by default
    // An unset hook must stop the test here, before the next line calls it.
    ASSERT_TRUE(shell->hooks.close_requested);
    EXPECT_TRUE(shell->hooks.close_requested("main"));
}

TEST(RunProgram, ALaterStartShowsTheMainWindow) {
    Start t;
    auto& [roaming, shell, process, instance, tray, logon, parts] = t;
    ASSERT_EQ(run_program(parts), 0);
    ASSERT_TRUE(instance->on_second_start);
    (void)shell->hide("main");
    (void)shell->minimise("main");
    // Drops the calls made so far, the hide and the minimise among them, leaving just what the
    // second start causes.
    shell->clear_calls();
    // The guard hands the later start over on a thread of its own, which
    // waits for the main thread to show the window.
    std::atomic<bool> answered{false};
    std::thread guard_thread([&answered, guard = instance] {
        guard->on_second_start({"/elsewhere", {"nimbra", "--x"}});
        answered = true;
    });
    const bool shown = shell->run_posted_until([&] { return answered.load(); });
    // Joined before the ASSERT, which returns from the test on failure: destroying a thread that
    // is still joinable ends the process.
    guard_thread.join();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shell->calls(), (std::vector<std::string>{"show main", "unminimise main", "focus main"}));
}

TEST(RunProgram, EndsWithItsStatusWhenTheStartFails) {
    struct Case {
        const char* name;
        std::function<void(Start&)> arrange;
        int status;
        std::string said;  // on standard error
    };
    // A thread that cannot be created gives 101, the other failures 1. Standard error is compared
    // whole, so an extra line fails a case too.
    const std::vector<Case> cases = {
        {"no large-stack thread", [](Start& t) { t.process->large_stacks_fail = true; }, 101,
         "nimbra: unable to create thread with 8MiB stack\n"},
        {"no shell",
         [](Start& t) {
             t.parts.make_shell = []() -> Result<std::shared_ptr<platform::Shell>> { return fail("no display"); };
         },
         1, "nimbra: error while running Nimbra: no display\n"},
        {"no main window", [](Start& t) { t.shell->failing.insert("create_window"); }, 1,
         "nimbra: set-up failed: failed to create the main window: create_window failed\n"},
        {"no tray", [](Start& t) { t.tray->failure = "broken image"; }, 1,
         "nimbra: set-up failed: failed to create the tray icon: broken image\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh set for each case, so that one arranged failure does not carry into the next.
        Start t;
        c.arrange(t);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_program(t.parts), c.status);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    }
}

TEST(RunProgram, AnEndpointThatCannotServeDoesNotStopTheStart) {
    Start t;
    auto& [roaming, shell, process, instance, tray, logon, parts] = t;
    // Unlike the failures above, this one must leave status 0 and a main window.
    instance->failure = "address in use";
    EXPECT_EQ(run_program(parts), 0);
    EXPECT_TRUE(shell->window("main"));
}

}  // namespace
}  // namespace nimbra::app
