/*
 * Drives main_navigation_hook with addresses that a page might navigate to and checks two things:
 * whether the navigation proceeds, and which command ran. The fixture fills BridgeCommands with
 * callbacks that write to a CommandLog, while window and link commands are observed on the shell
 * of the test app. Most tests go through navigate, which returns just the entries added by one
 * address. Reminders arrive from another thread, so the log is guarded by a mutex and can be
 * waited on.
 */
#include "bridge/navigation_hook.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/test_app.hpp"

namespace nimbra::bridge {
namespace {

// Records which command ran with which parameters.
struct CommandLog {
    std::mutex mutex;
    std::condition_variable changed;
    // Grows for the whole test and is never cleared, so callers compare sizes to find what is new.
    std::vector<std::string> entries;
    // Guarded by the same mutex as the entries, because the reminder callback writes it from
    // another thread.
    std::thread::id reminder_thread;

    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        changed.notify_all();
    }
    // Returns a copy taken under the lock. A count of 0 is met at once and gives a snapshot;
    // otherwise the wait ends after ten seconds at the latest, and a missing entry shows up as a
    // failed comparison instead of a hang.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return entries.size() >= count; });
        return entries;
    }
};

struct MainNavigationHook : ::testing::Test {
    testing::TestApp t;
    CommandLog log;
    BridgeCommands commands;

    void SetUp() override {
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        commands.start_desktop_sign_in = [this](const AppHandle&, std::string did) { log.add("signin " + did); };
        commands.show_reminder_card = [this](const AppHandle&, std::string title, std::string body) {
            {
                // This lock must end before log.add, which takes the same non-recursive mutex;
                // holding it across the call would deadlock.
                std::lock_guard lock(log.mutex);
                log.reminder_thread = std::this_thread::get_id();
            }
            log.add("notify " + title + "|" + body);
        };
        commands.set_launch_at_startup = [this](const AppHandle&, bool on) { log.add(on ? "autostart on" : "autostart off"); };
        commands.check_for_update = [this](const AppHandle&) { log.add("check"); };
        commands.install_update = [this](const AppHandle&) { log.add("install"); };
    }

    // Runs one navigation and returns what ran (at most one command).
    std::vector<std::string> navigate(const std::string& url, bool expect_proceed = false) {
        // The number of entries so far marks where this navigation's own entries begin.
        const auto before = log.wait_for(0).size();
        t.shell->clear_calls();
        EXPECT_EQ(main_navigation_hook(t.app, commands, url), expect_proceed) << url;
        // A reminder is logged from another thread, perhaps after the hook has returned, so its
        // entry has to be awaited. The other callbacks are read without waiting.
        if (url.find("__nb_notify") != std::string::npos && !expect_proceed) log.wait_for(before + 1);
        auto entries = log.wait_for(0);
        return {entries.begin() + static_cast<long>(before), entries.end()};
    }
};

TEST_F(MainNavigationHook, OrdinaryNavigationsProceedAndRunNothing) {
    // Markers are case-sensitive, so __NB_NOTIFY is an ordinary query value, and an unlisted name
    // such as __nb_unknown is no marker either.
    for (const char* url : {"https://app.brightmoor.net/task", "https://app.brightmoor.net/task?x=__NB_NOTIFY",
                            "https://elsewhere.example/", "https://app.brightmoor.net/__nb_unknown"}) {
        EXPECT_TRUE(navigate(url, true).empty());
    }
    EXPECT_TRUE(t.shell->calls().empty());
}

TEST_F(MainNavigationHook, FirstMarkerInTableOrderDecides) {
    // Position in the address does not matter: in the first case __nb_win_min comes earlier, yet
    // the reminder runs. A marker counts in the path, the query or the fragment.
    const struct {
        std::string url;
        std::vector<std::string> ran;
    } cases[] = {
        {"https://app.brightmoor.net/__nb_win_min?__nb_notify&title=T", {"notify T|"}},
        {"https://app.brightmoor.net/x__nb_desktop_google__nb_notify?did=d", {"signin d"}},
        {"https://app.brightmoor.net/__nb_check_update", {"check"}},
        {"https://app.brightmoor.net/?__nb_do_update", {"install"}},
        {"https://app.brightmoor.net/#__nb_autostart", {"autostart off"}},
        {"https://app.brightmoor.net/__nb_check_update/__nb_do_update", {"check"}},
    };
    for (const auto& c : cases) EXPECT_EQ(navigate(c.url), c.ran) << c.url;
}

TEST_F(MainNavigationHook, ReadsParametersByTheirRules) {
    // For title and body the last value wins and for did the first. A missing title gives Nimbra,
    // but a title without a value gives an empty text. Only the exact value 1 under the lower-case
    // key on switches autostart on.
    const struct {
        std::string url;
        std::vector<std::string> ran;
    } cases[] = {
        {"https://app.brightmoor.net/__nb_notify", {"notify Nimbra|"}},
        {"https://app.brightmoor.net/x#__nb_notify", {"notify Nimbra|"}},
        {"https://app.brightmoor.net/__nb_notify?title=a+b%20c&body=%C3%A9", {"notify a b c|\xC3\xA9"}},
        {"https://app.brightmoor.net/__nb_notify?title=1&title=2&body=x&body=y", {"notify 2|y"}},
        {"https://app.brightmoor.net/__nb_notify?title", {"notify |"}},
        {"https://app.brightmoor.net/__nb_desktop_google", {"signin "}},
        {"https://app.brightmoor.net/__nb_desktop_google?did=first&did=second", {"signin first"}},
        {"https://app.brightmoor.net/__nb_autostart?on=1", {"autostart on"}},
        {"https://app.brightmoor.net/__nb_autostart?on=0&on=1", {"autostart on"}},
        {"https://app.brightmoor.net/__nb_autostart?on=true", {"autostart off"}},
        {"https://app.brightmoor.net/__nb_autostart?on=", {"autostart off"}},
        {"https://app.brightmoor.net/__nb_autostart?ON=1", {"autostart off"}},
    };
    for (const auto& c : cases) EXPECT_EQ(navigate(c.url), c.ran) << c.url;
}

TEST_F(MainNavigationHook, RemindersRunOnAWorkerThread) {
    navigate("https://app.brightmoor.net/__nb_notify?title=t");
    // The callback stores its thread before it logs, so the id is already set once navigate has
    // seen the entry.
    std::lock_guard lock(log.mutex);
    EXPECT_NE(log.reminder_thread, std::this_thread::get_id());
}

TEST_F(MainNavigationHook, WindowAndLinkCommandsActOnTheShell) {
    navigate("https://app.brightmoor.net/__nb_win_max");
    EXPECT_TRUE(t.shell->window("main")->maximised);
    navigate("https://app.brightmoor.net/__nb_win_min");
    EXPECT_TRUE(t.shell->window("main")->minimised);
    navigate("https://app.brightmoor.net/__nb_win_close");
    // Closing from the page hides the window; the next line checks that it still exists.
    EXPECT_FALSE(t.shell->window("main")->visible);
    EXPECT_TRUE(t.shell->window("main"));

    navigate("https://app.brightmoor.net/__nb_open_external");
    navigate("https://app.brightmoor.net/__nb_open_external?url=file%3A%2F%2F%2Fetc%2Fpasswd");
    // The value is decoded after the query is split, so %26 becomes an & inside the first url, and
    // the second url is ignored.
    navigate("https://app.brightmoor.net/__nb_open_external?url=https%3A%2F%2Fex.com%2Fs%3Fq%3D1%26r%3D2&url=https://second/");
    EXPECT_EQ(t.shell->opened_urls(), std::vector<std::string>{"https://ex.com/s?q=1&r=2"});
}

TEST_F(MainNavigationHook, MissingCommandsAndWindowsStillCancel) {
    // No callback is set and the main window is gone, so the marker alone has to cancel the
    // navigation.
    BridgeCommands none;
    ASSERT_TRUE(t.shell->close("main"));
    for (const char* url : {"https://x/__nb_notify", "https://x/__nb_desktop_google", "https://x/__nb_autostart",
                            "https://x/__nb_check_update", "https://x/__nb_do_update", "https://x/__nb_win_min",
                            "https://x/__nb_win_max", "https://x/__nb_win_close", "https://x/__nb_open_external"}) {
        EXPECT_FALSE(main_navigation_hook(t.app, none, url)) << url;
    }
}

TEST_F(MainNavigationHook, OnlyPagesOfTheServiceOriginRunCommands) {
    // Each sender differs from the service in scheme, host or port, or has no web origin at all.
    // The command address is still cancelled, but nothing runs.
    for (const char* sender : {"https://evil.example/page", "http://app.brightmoor.net/task",
                               "https://app.brightmoor.net:8443/task", "https://app.brightmoor.net.evil.example/",
                               "about:blank", "file:///tmp/page.html"}) {
        t.shell->set_current_url("main", sender);
        EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_win_close").empty()) << sender;
        EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_autostart?on=1").empty()) << sender;
        EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_desktop_google").empty()) << sender;
        EXPECT_TRUE(t.shell->window("main")->visible) << sender;
        // Ordinary navigations away from the stranger's page still proceed.
        EXPECT_TRUE(navigate("https://app.brightmoor.net/task", true).empty());
        t.shell->set_current_url("main", sender);
    }
    // Only the origin is compared, so another path, query or fragment of the service may still
    // send commands.
    t.shell->set_current_url("main", "https://app.brightmoor.net/other/path?q#f");
    EXPECT_EQ(navigate("https://app.brightmoor.net/__nb_check_update"), std::vector<std::string>{"check"});
}

TEST_F(MainNavigationHook, BoundHookKeepsItsOwnCopies) {
    auto hook = make_main_navigation_hook(t.app, commands);
    EXPECT_TRUE(hook("https://app.brightmoor.net/task"));
    EXPECT_FALSE(hook("https://app.brightmoor.net/__nb_check_update"));
    // A single entry shows that the ordinary address before it ran nothing.
    EXPECT_EQ(log.wait_for(1), std::vector<std::string>{"check"});
}

}  // namespace
}  // namespace nimbra::bridge
