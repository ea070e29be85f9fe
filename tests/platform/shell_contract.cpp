#include "platform/shell_contract.hpp"

#include <algorithm>
#include <optional>

namespace nimbra::platform::contract {
namespace {

// What ran and on which thread, written by whichever thread ran it.
class Trace {
public:
    void add(int step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(step);
        threads_.push_back(std::this_thread::get_id());
    }
    [[nodiscard]] std::vector<int> steps() const {
        std::lock_guard lock(mutex_);
        return steps_;
    }
    [[nodiscard]] bool all_on(std::thread::id thread) const {
        std::lock_guard lock(mutex_);
        return std::all_of(threads_.begin(), threads_.end(), [&](std::thread::id id) { return id == thread; });
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> steps_;
    std::vector<std::thread::id> threads_;
};

struct WindowRequest {
    const char* name;
    Result<void> (*send)(Shell& shell, const std::string& label);
};

// Every request that leaves the window in place.
constexpr WindowRequest window_requests[] = {
    {"show", [](Shell& s, const std::string& label) { return s.show(label); }},
    {"hide", [](Shell& s, const std::string& label) { return s.hide(label); }},
    {"minimise", [](Shell& s, const std::string& label) { return s.minimise(label); }},
    {"unminimise", [](Shell& s, const std::string& label) { return s.unminimise(label); }},
    {"maximise", [](Shell& s, const std::string& label) { return s.maximise(label); }},
    {"unmaximise", [](Shell& s, const std::string& label) { return s.unmaximise(label); }},
    {"focus", [](Shell& s, const std::string& label) { return s.focus(label); }},
    {"evaluate_script", [](Shell& s, const std::string& label) { return s.evaluate_script(label, "void 0"); }},
};

std::vector<std::string> sorted(std::vector<std::string> labels) {
    std::sort(labels.begin(), labels.end());
    return labels;
}

}  // namespace

std::vector<ContractCase> contract_cases(const ShellUnderTest& shell) {
    return {{shell, Caller::main_thread}, {shell, Caller::worker_thread}};
}

std::string contract_case_name(const ::testing::TestParamInfo<ContractCase>& info) {
    return info.param.caller == Caller::main_thread ? "MainThread" : "WorkerThread";
}

void ShellContract::SetUp() {
    main_thread = std::this_thread::get_id();
    shell = GetParam().shell.make();
}

void ShellContract::TearDown() { shell.reset(); }

Result<void> ShellContract::create(const std::string& label) {
    WindowSpec description;
    description.label = label;
    description.url = "about:blank";
    description.title = label;
    description.inner_size = {320, 240};
    return shell->create_window(std::move(description));
}

void ShellContract::run_in_loop(const std::function<void()>& act, int code) {
    std::thread worker;
    RunHooks hooks;
    hooks.setup = [&] {
        if (from_main_thread()) {
            act();
            // Behind whatever `act` posted, which the loop runs in order.
            shell->run_on_main_thread([&] { (void)shell->request_exit(code); });
            return;
        }
        // The loop goes on serving the worker's requests and queries.
        worker = std::thread([&] {
            act();
            (void)shell->request_exit(code);
        });
    };
    hooks.close_requested = [this](const std::string& label) {
        std::lock_guard lock(close_requests_mutex_);
        close_requests_.push_back(label);
        return false;
    };
    const auto ran = shell->run(std::move(hooks));
    if (worker.joinable()) worker.join();
    GetParam().shell.after_run();
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    EXPECT_EQ(*ran, code);
}

std::vector<std::string> ShellContract::close_requests() const {
    std::lock_guard lock(close_requests_mutex_);
    return close_requests_;
}

TEST_P(ShellContract, CreateWindowTakesEachLabelOnce) {
    run_in_loop([&] {
        EXPECT_TRUE(create("one").has_value());
        EXPECT_FALSE(create("one").has_value());
        EXPECT_TRUE(create("two").has_value());
        EXPECT_TRUE(shell->has_window("one"));
        EXPECT_TRUE(shell->has_window("two"));
        EXPECT_FALSE(shell->has_window("three"));
        EXPECT_EQ(sorted(shell->window_labels()), (std::vector<std::string>{"one", "two"}));
    });
}

TEST_P(ShellContract, RequestsOnAWindowSucceed) {
    run_in_loop([&] {
        ASSERT_TRUE(create("one").has_value());
        for (const auto& request : window_requests) EXPECT_TRUE(request.send(*shell, "one").has_value()) << request.name;
        // A waited-for query: from a worker it answers once the posted requests have run.
        EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"one"});
    });
}

// On the main thread a request reports its real outcome; from another thread
// it is posted and answers success before anyone knows.
TEST_P(ShellContract, RequestsOnAMissingWindowFailOnlyWhereTheyRunAtOnce) {
    std::vector<WindowRequest> requests(std::begin(window_requests), std::end(window_requests));
    requests.push_back({"close", [](Shell& s, const std::string& label) { return s.close(label); }});
    run_in_loop([&] {
        for (const auto& request : requests) {
            const auto sent = request.send(*shell, "ghost");
            if (from_main_thread()) {
                ASSERT_FALSE(sent.has_value()) << request.name;
                EXPECT_EQ(sent.error().message, "no window labelled ghost") << request.name;
            } else {
                EXPECT_TRUE(sent.has_value()) << request.name;
            }
        }
        EXPECT_TRUE(shell->window_labels().empty());
    });
}

// Queries wait for the event loop when asked from another thread, so they
// report the real answer from every thread.
TEST_P(ShellContract, QueriesAnswerFromEveryThread) {
    run_in_loop([&] {
        ASSERT_TRUE(create("one").has_value());
        const auto maximised = shell->is_maximised("one");
        ASSERT_TRUE(maximised.has_value());
        EXPECT_FALSE(*maximised);  // nothing asked for it
        const auto missing = shell->is_maximised("ghost");
        ASSERT_FALSE(missing.has_value());
        EXPECT_EQ(missing.error().message, "no window labelled ghost");
        EXPECT_EQ(shell->current_url("ghost"), std::nullopt);
        // The monitor holding the desktop point (0, 0).
        const auto monitor = shell->primary_monitor();
        ASSERT_TRUE(monitor.has_value());
        EXPECT_LE(monitor->rect.x, 0);
        EXPECT_LE(monitor->rect.y, 0);
        EXPECT_GT(monitor->rect.x + monitor->rect.width, 0);
        EXPECT_GT(monitor->rect.y + monitor->rect.height, 0);
        // A work area, where the shell knows one, lies inside the monitor.
        if (const auto area = monitor->work_area) {
            EXPECT_GE(area->x, monitor->rect.x);
            EXPECT_GE(area->y, monitor->rect.y);
            EXPECT_GT(area->width, 0);
            EXPECT_GT(area->height, 0);
            EXPECT_LE(area->x + area->width, monitor->rect.x + monitor->rect.width);
            EXPECT_LE(area->y + area->height, monitor->rect.y + monitor->rect.height);
        }
    });
}

TEST_P(ShellContract, CloseDestroysTheWindowAndFreesItsLabel) {
    run_in_loop([&] {
        ASSERT_TRUE(create("one").has_value());
        ASSERT_TRUE(create("two").has_value());
        EXPECT_TRUE(shell->close("one").has_value());
        // From a worker the close is posted; the query waits behind it.
        EXPECT_FALSE(shell->has_window("one"));
        EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"two"});
        EXPECT_TRUE(create("one").has_value());
        EXPECT_TRUE(shell->has_window("one"));
    });
    // Closing is not a close request.
    EXPECT_TRUE(close_requests().empty());
}

// Every other case ends its loop with 0.
TEST_P(ShellContract, RequestExitEndsTheLoopWithItsCodeAndTheWindowsGo) {
    run_in_loop([&] { ASSERT_TRUE(create("one").has_value()); }, 7);
    // The loop has ended: the main thread asks directly.
    EXPECT_TRUE(shell->window_labels().empty());
    EXPECT_TRUE(close_requests().empty());
}

TEST_P(ShellContract, ExitCleanUpsRunOnceInOrderOnTheMainThreadBeforeTheWindowsGo) {
    Trace trace;
    run_in_loop([&] {
        ASSERT_TRUE(create("one").has_value());
        for (const int step : {1, 2, 3}) {
            shell->add_exit_cleanup([&, step] {
                // Negative: the window had gone already.
                trace.add(shell->has_window("one") ? step : -step);
            });
        }
    });
    EXPECT_EQ(trace.steps(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(trace.all_on(main_thread));
    shell->cleanup_before_exit();
    EXPECT_EQ(trace.steps().size(), 3u);
}

TEST_P(ShellContract, CleanupBeforeExitRunsTheCleanUpsOnceAndKeepsTheWindows) {
    Trace trace;
    run_in_loop([&] {
        ASSERT_TRUE(create("one").has_value());
        for (const int step : {1, 2}) shell->add_exit_cleanup([&, step] { trace.add(step); });
        shell->cleanup_before_exit();
        // Done when it returns, from a worker too.
        EXPECT_EQ(trace.steps(), (std::vector<int>{1, 2}));
        shell->cleanup_before_exit();
        EXPECT_TRUE(shell->has_window("one"));
    });
    // Nor does the exit request run them again.
    EXPECT_EQ(trace.steps(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(trace.all_on(main_thread));
}

TEST_P(ShellContract, PostedWorkRunsLaterInOrderOnTheMainThread) {
    Trace trace;
    const std::vector<int> steps = {1, 2, 3, 4, 5};
    run_in_loop([&] {
        for (const int step : steps) shell->run_on_main_thread([&trace, step] { trace.add(step); });
        if (from_main_thread()) {
            // Queued there too: it runs once this turn of the loop is over.
            EXPECT_TRUE(trace.steps().empty());
        } else {
            // A waited-for query answers after the work posted before it.
            (void)shell->has_window("one");
            EXPECT_EQ(trace.steps(), steps);
        }
    });
    EXPECT_EQ(trace.steps(), steps);
    EXPECT_TRUE(trace.all_on(main_thread));
}

// Posted work runs on the main thread, so its requests run at once and
// report their outcome, whoever posted it.
TEST_P(ShellContract, PostedWorkHearsTheRealOutcomes) {
    struct Outcomes {
        bool created = false;
        bool shown = false;
        std::optional<std::string> missing_window_error;
    } outcomes;
    run_in_loop([&] {
        shell->run_on_main_thread([&] {
            outcomes.created = create("one").has_value();
            outcomes.shown = shell->show("one").has_value();
            if (const auto hidden = shell->hide("ghost"); !hidden) outcomes.missing_window_error = hidden.error().message;
        });
    });
    EXPECT_TRUE(outcomes.created);
    EXPECT_TRUE(outcomes.shown);
    EXPECT_EQ(outcomes.missing_window_error, "no window labelled ghost");
}

}  // namespace nimbra::platform::contract

namespace nimbra::platform::contract {

// Start-up work that waits for a window's first page runs once, on the main
// thread, when that page is in; for a window that does not exist, on a later
// turn of the loop.
TEST_P(ShellContract, WorkAfterTheFirstLoadRunsOnTheMainThreadOnceThePageIsIn) {
    std::vector<std::string> seen;
    std::vector<std::thread::id> threads;
    std::thread worker;
    RunHooks hooks;
    hooks.setup = [&] {
        auto act = [&] {
            ASSERT_TRUE(create("one").has_value());
            shell->after_first_load("missing", [&] {
                seen.push_back("missing");
                threads.push_back(std::this_thread::get_id());
            });
            shell->after_first_load("one", [&] {
                seen.push_back("one " + shell->current_url("one").value_or("(none)"));
                threads.push_back(std::this_thread::get_id());
                (void)shell->request_exit(0);
            });
        };
        if (from_main_thread()) {
            act();
        } else {
            worker = std::thread(act);
        }
    };
    const auto ran = shell->run(std::move(hooks));
    if (worker.joinable()) worker.join();
    GetParam().shell.after_run();
    ASSERT_TRUE(ran.has_value()) << ran.error().message;
    EXPECT_EQ(seen, (std::vector<std::string>{"missing", "one about:blank"}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>{main_thread, main_thread}));
}

}  // namespace nimbra::platform::contract
