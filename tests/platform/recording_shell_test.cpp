/*
 * Drives a RecordingShell from the test's main thread and reads back its calls, windows and exit
 * code. Requests made on that thread take effect at once; from another thread they are queued,
 * answer success straight away and run when the test serves the queue with run_posted,
 * run_posted_until or run. Queries from another thread block until the queue is served, so a test
 * must serve it before joining a thread that asks one. Each case builds a shell of its own, so
 * nothing carries over.
 */
#include "platform/recording/recording_shell.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// What the shared contract (shell_contract.hpp) cannot say: what the double
// records, when a test sees it, and the window-manager state it keeps at once
// where a real window hears it later from the window manager.

namespace nimbra::platform {
namespace {

// Runs `work` on a thread of its own and waits for it.
template <class Work>
void on_worker(Work work) {
    // Joining here blocks the main thread, so the work may send requests but not queries: a query
    // waits for the main thread to serve it, and neither thread would go on.
    std::thread(std::move(work)).join();
}

TEST(RecordingShellNavigation, CommandAddressesGoToThePageCommandOnlyFromTheTopDocument) {
    using Started = RecordingShell::Started;
    // An address with the marker never proceeds: from the top document it goes to page_command
    // with the current page as sender, otherwise it is dropped and nobody hears of it. Addresses
    // without the marker go to the hook, whoever started them.
    const struct {
        Started started;
        std::string url;
        bool proceeds;
        std::vector<std::string> heard;  // what the hook and page_command were given
    } cases[] = {
        {Started::by_top_document, "https://a/__nb_x?q=1", false, {"command https://a/page -> https://a/__nb_x?q=1"}},
        {Started::otherwise, "https://a/__nb_x", false, {}},
        {Started::by_top_document, "https://a/next", true, {"hook https://a/next"}},
        {Started::otherwise, "https://b/frame", true, {"hook https://b/frame"}},
    };
    for (const auto& c : cases) {
        RecordingShell shell;
        std::vector<std::string> heard;
        WindowSpec window;
        window.label = "main";
        window.url = "https://a/page";
        window.command_markers = {"__nb_x"};
        // The hook lets everything through, so a refusal in the table comes from the marker and
        // not from here.
        window.navigation_hook = [&](const std::string& url) {
            heard.push_back("hook " + url);
            return true;
        };
        window.page_command = [&](const std::string& sender, const std::string& url) {
            heard.push_back("command " + sender + " -> " + url);
        };
        ASSERT_TRUE(shell.create_window(window).has_value());
        EXPECT_EQ(shell.navigate("main", c.url, c.started), c.proceeds) << c.url;
        EXPECT_EQ(heard, c.heard) << c.url;
        // An address that proceeds becomes the window's current one, the frame address of the last
        // row included; a refused one leaves the page as it was.
        EXPECT_EQ(shell.window("main")->current_url, c.proceeds ? c.url : "https://a/page") << c.url;
    }
}

TEST(RecordingShellExit, RunsTheExitCleanUpsOnceInOrder) {
    // Both ways out share one list of clean-ups: the second call finds them already run, and a
    // repeated exit request still succeeds.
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

TEST(RecordingShellExit, ARestartRunsTheCleanUpsDropsTheWindowsAndRecordsTheLauncher) {
    // A restart that fails must leave the shell usable: the call is recorded, but the clean-ups
    // have not run, the window is still there and no launcher is noted.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "failing" : "restarting");
        RecordingShell shell;
        // Naming a call in this set makes it fail.
        if (failing) shell.failing.insert("restart_into");
        shell.add_window("main", "about:blank");
        std::vector<int> ran;
        shell.add_exit_cleanup([&] { ran.push_back(1); });
        const auto restarted = shell.restart_into("/usr/bin/nimbra");
        EXPECT_EQ(restarted.has_value(), !failing);
        EXPECT_EQ(shell.calls(), std::vector<std::string>{"restart_into /usr/bin/nimbra"});
        EXPECT_EQ(ran, failing ? std::vector<int>{} : std::vector<int>{1});
        EXPECT_EQ(shell.has_window("main"), failing);
        EXPECT_EQ(shell.restarted_into(),
                  failing ? std::nullopt : std::optional<std::filesystem::path>("/usr/bin/nimbra"));
        // A restart is not recorded as an exit, whether it works or fails.
        EXPECT_FALSE(shell.exit_code());
    }
}

// Before the loop runs a real shell ends the process on an exit request; the
// double keeps the windows as the process left them, for the test to read.
TEST(RecordingShellExit, TheWindowsGoOnlyWhenTheLoopEnds) {
    for (const bool in_loop : {false, true}) {
        SCOPED_TRACE(in_loop ? "in the loop" : "before the loop");
        RecordingShell shell;
        shell.add_window("w", "about:blank");
        if (in_loop) {
            RunHooks hooks;
            // The set-up runs inside run(), so this request reaches a loop that has begun, and
            // run() answers with its code.
            hooks.setup = [&] { (void)shell.request_exit(2); };
            const auto answer = shell.run(std::move(hooks));
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, 2);
        } else {
            ASSERT_TRUE(shell.request_exit(2).has_value());
        }
        EXPECT_EQ(shell.exit_code(), 2);
        EXPECT_EQ(shell.has_window("w"), !in_loop);
    }
}

TEST(RecordingShellThreads, RequestsFromAnotherThreadAreRecordedWhenTheLoopRunsThem) {
    using Window = std::optional<RecordedWindow>;
    const struct {
        const char* call;
        // Puts the window in the opposite state first where it does not start there: a new window
        // is visible, so show needs a hide before it, or the check that nothing has happened yet
        // would fail.
        Result<void> (*arrange)(Shell&);  // on the main thread, may be null
        Result<void> (*send)(Shell&);
        // Gets an empty optional once the window is closed, which is what the close row looks for.
        bool (*took_effect)(const Window&);
    } cases[] = {
        {"show w", [](Shell& s) { return s.hide("w"); }, [](Shell& s) { return s.show("w"); },
         [](const Window& w) { return w->visible; }},
        {"hide w", nullptr, [](Shell& s) { return s.hide("w"); }, [](const Window& w) { return !w->visible; }},
        {"minimise w", nullptr, [](Shell& s) { return s.minimise("w"); },
         [](const Window& w) { return w->minimised; }},
        {"unminimise w", [](Shell& s) { return s.minimise("w"); }, [](Shell& s) { return s.unminimise("w"); },
         [](const Window& w) { return !w->minimised; }},
        {"maximise w", nullptr, [](Shell& s) { return s.maximise("w"); },
         [](const Window& w) { return w->maximised; }},
        {"unmaximise w", [](Shell& s) { return s.maximise("w"); }, [](Shell& s) { return s.unmaximise("w"); },
         [](const Window& w) { return !w->maximised; }},
        {"focus w", nullptr, [](Shell& s) { return s.focus("w"); }, [](const Window& w) { return w->focused; }},
        {"evaluate_script w", nullptr, [](Shell& s) { return s.evaluate_script("w", "x()"); },
         [](const Window& w) { return w->scripts == std::vector<std::string>{"x()"}; }},
        {"close w", nullptr, [](Shell& s) { return s.close("w"); }, [](const Window& w) { return !w; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        RecordingShell shell;
        shell.add_window("w", "about:blank");
        if (c.arrange != nullptr) {
            ASSERT_TRUE(c.arrange(shell).has_value());
        }
        // Drops what the arranging step recorded, so that the list below holds the posted request
        // alone.
        shell.clear_calls();

        // The worker has ended by the next line, so the request is certainly queued, yet neither
        // the record nor the window may show it.
        on_worker([&] { EXPECT_TRUE(c.send(shell).has_value()); });
        EXPECT_TRUE(shell.calls().empty());
        EXPECT_FALSE(c.took_effect(shell.window("w")));

        // Each request is one piece of queued work, and the count returned is the number of pieces
        // run.
        EXPECT_EQ(shell.run_posted(), 1u);
        EXPECT_EQ(shell.calls(), std::vector<std::string>{c.call});
        EXPECT_TRUE(c.took_effect(shell.window("w")));
    }
}

TEST(RecordingShellThreads, AFailingRequestFromAnotherThreadSucceedsAndIsRecordedLater) {
    RecordingShell shell;
    shell.add_window("w", "about:blank");
    (void)shell.hide("w");
    shell.failing.insert("show");
    shell.clear_calls();
    // Three requests that answer success because none has run yet: one set to fail, one for a
    // window that does not exist, and an exit.
    on_worker([&] {
        EXPECT_TRUE(shell.show("w").has_value());
        EXPECT_TRUE(shell.hide("ghost").has_value());
        EXPECT_TRUE(shell.request_exit(3).has_value());
    });
    EXPECT_FALSE(shell.exit_code());
    EXPECT_EQ(shell.run_posted(), 3u);
    // The two that fail are recorded too, in the order sent, and do not keep the exit request
    // behind them from running.
    EXPECT_EQ(shell.calls(), (std::vector<std::string>{"show w", "hide ghost", "request_exit 3"}));
    EXPECT_EQ(shell.exit_code(), 3);
}

TEST(RecordingShellThreads, QueriesFromAnotherThreadWaitForTheLoop) {
    RecordingShell shell;
    shell.add_window("w", "about:blank");
    // Atomic because the main thread polls it while the worker may be writing. The plain bool
    // below is read only after the join, which orders it after the write.
    std::atomic<bool> answered{false};
    bool found = false;
    std::thread worker([&] {
        found = shell.has_window("w");
        answered = true;
    });
    // Gives the worker time to ask. Nothing serves the queue meanwhile, so an answer by now would
    // mean the query did not wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(answered);
    // Must come before the join: the worker cannot finish until its query has been served here.
    EXPECT_TRUE(shell.run_posted_until([&] { return answered.load(); }));
    worker.join();
    EXPECT_TRUE(found);
}

TEST(RecordingShellThreads, RunPostedUntilGivesUpAfterItsTimeout) {
    RecordingShell shell;
    // The condition never holds, so only the 20 ms limit can end the wait.
    EXPECT_FALSE(shell.run_posted_until([] { return false; }, std::chrono::milliseconds(20)));
}

TEST(RecordingShellLoop, WorkPostedOnTheMainThreadRunsWhenTheLoopDoes) {
    RecordingShell shell;
    std::vector<int> ran;
    // Work posted from within running work joins the end of the queue: 3 is posted while 1 runs,
    // after 2 was queued. The same run_posted call still reaches it, hence a count of 3.
    shell.run_on_main_thread([&] {
        ran.push_back(1);
        shell.run_on_main_thread([&] { ran.push_back(3); });
    });
    shell.run_on_main_thread([&] { ran.push_back(2); });
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(shell.run_posted(), 3u);
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(RecordingShellLoop, RunAnswersOnceTheSetUpAndItsWorkAreDoneUnlessAnExitIsRequested) {
    // Left at its default, the double's run() does not wait for an exit request: it empties the
    // queue and answers 0. With a request it answers the requested code and stops before the next
    // piece of work.
    const struct {
        const char* name;
        bool request_exit;
        int answer;
        std::vector<int> ran;  // by the time run() answers
    } cases[] = {
        {"idle", false, 0, {1, 2}},
        // Work queued behind the exit request stays queued, as in a real loop.
        {"exit", true, 4, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingShell shell;
        std::vector<int> ran;
        RunHooks hooks;
        // Both pieces are queued before either runs, so the exit request made in the first always
        // has the second waiting behind it.
        hooks.setup = [&] {
            shell.run_on_main_thread([&] {
                ran.push_back(1);
                if (c.request_exit) (void)shell.request_exit(4);
            });
            shell.run_on_main_thread([&] { ran.push_back(2); });
        };
        const auto answer = shell.run(std::move(hooks));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, c.answer);
        EXPECT_EQ(ran, c.ran);
    }
}

TEST(RecordingShellLoop, ForgettingTheWindowsDropsTheQueuedWork) {
    RecordingShell shell;
    auto held = std::make_shared<int>(0);
    shell.run_on_main_thread([held] {});
    shell.forget_windows();
    // The queued closure held the second reference. A count of 1 shows that the closure was
    // destroyed, not merely passed over.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(shell.run_posted(), 0u);
}

// A real window's state is the window manager's and arrives later, so the
// shared contract leaves it out; the double keeps it at once.
TEST(RecordingShellWindows, KeepTheStateTheRequestsAskFor) {
    RecordingShell shell;
    shell.add_window("a", "about:blank");
    shell.add_window("b", "about:blank");
    ASSERT_TRUE(shell.maximise("a").has_value());
    EXPECT_EQ(shell.is_maximised("a").value(), true);
    ASSERT_TRUE(shell.unmaximise("a").has_value());
    EXPECT_EQ(shell.is_maximised("a").value(), false);

    // One window at most has the focus here: giving it to b takes it from a, and hiding b drops
    // it.
    ASSERT_TRUE(shell.focus("a").has_value());
    ASSERT_TRUE(shell.focus("b").has_value());
    EXPECT_FALSE(shell.window("a")->focused);
    EXPECT_TRUE(shell.window("b")->focused);
    ASSERT_TRUE(shell.hide("b").has_value());
    EXPECT_FALSE(shell.window("b")->focused);
}

}  // namespace
}  // namespace nimbra::platform
