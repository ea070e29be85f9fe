/*
 * Exercises page commands in two separate steps: the navigation hook only decides whether an
 * address proceeds, and run_page_command then runs the matching row if the sending page may do so.
 * Both work from one CommandTable, whose rows hold a marker, the thread to run on, a handler and
 * its parameter readers. The fixture builds that table with logging handlers beside the program's
 * own window and link functions, which act on a recording shell. Later tests bind the same table
 * into a real window specification and into the hook for new-window requests. The log is shared
 * with background tasks, hence its mutex and its waiting read.
 */
#include "bridge/page_command.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "bridge/navigation_hook.hpp"
#include "bridge/window_commands.hpp"
#include "common/background_task.hpp"
#include "platform/recording/recording_services.hpp"
#include "support/test_app.hpp"

namespace nimbra::bridge {
namespace {

// Records which command ran with which parameters.
struct CommandLog {
    // Guards the entries and the thread id alike, since both are written from a background task as
    // well as from the test's thread.
    std::mutex mutex;
    std::condition_variable changed;
    // Entries pile up over a test, so a caller notes the size beforehand and looks at the tail.
    std::vector<std::string> entries;
    std::thread::id reminder_thread;

    void add(std::string entry) {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
        changed.notify_all();
    }
    // Blocks until at least count entries exist or ten seconds have passed, then returns a copy.
    // With 0 the condition already holds, which makes wait_for(0) an immediate snapshot; after a
    // timeout the copy is simply shorter than asked for.
    std::vector<std::string> wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return entries.size() >= count; });
        return entries;
    }
};

struct PageCommands : ::testing::Test {
    testing::TestApp t;
    CommandLog log;
    // The program's markers in the program's order (app/commands.cpp), with
    // handlers that record what they were given instead of acting.
    CommandTable commands;
    // Shows the icon, so that the page's close hides the window.
    platform::RecordingTrayHost tray;

    void SetUp() override {
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        // One entry in created stands for an icon that is present. Without it the handler for
        // __nb_win_close would not see a shown icon, and the tests that expect a hidden window
        // rely on that.
        tray.created.emplace_back();
        const auto show_reminder_card = [this](const AppHandle&, const std::string& title, const std::string& body) {
            {
                // The braces release the mutex before log.add locks it again; std::mutex is not
                // recursive, so one longer lock would deadlock. Storing the thread first also
                // means that it is set by the time the entry can be seen.
                std::lock_guard lock(log.mutex);
                log.reminder_thread = std::this_thread::get_id();
            }
            log.add("notify " + title + "|" + body);
        };
        // The order of the rows is behaviour: when an address contains several markers, the
        // earliest row wins. A reader with a second argument falls back to that value, while
        // read_first("url") has none, so an address without url does not run its row. The window
        // and link rows call the program's functions, so their effects show on the shell and not
        // in the log.
        commands = {
            command(
                "__nb_desktop_google", RunsOn::main_thread,
                [this](const AppHandle&, const std::string& did) { log.add("signin " + did); }, read_first("did", "")),
            command("__nb_notify", RunsOn::background_task, show_reminder_card, read_last("title", "Nimbra"),
                    read_last("body", "")),
            command("__nb_open_external", RunsOn::main_thread, open_external_link, read_first("url")),
            command(
                "__nb_autostart", RunsOn::main_thread,
                [this](const AppHandle&, bool on) { log.add(on ? "autostart on" : "autostart off"); },
                read_switch("on")),
            command("__nb_check_update", RunsOn::main_thread, [this](const AppHandle&) { log.add("check"); }),
            command("__nb_do_update", RunsOn::main_thread, [this](const AppHandle&) { log.add("install"); }),
            command("__nb_win_min", RunsOn::main_thread, minimise_main_window),
            command("__nb_win_max", RunsOn::main_thread, toggle_maximise),
            command("__nb_win_close", RunsOn::main_thread,
                    [this](const AppHandle& app) { close_main_window(app, &tray); }),
        };
    }

    // The service page's script asks for one address, as the shell hands it
    // over; returns what ran (at most one command). An address without a
    // marker is an ordinary navigation, which the hook lets go.
    std::vector<std::string> navigate(const std::string& url, bool expect_proceed = false) {
        // Remembers how much was logged before, so that only this address's entries are returned.
        const auto before = log.wait_for(0).size();
        t.shell->clear_calls();
        EXPECT_EQ(main_navigation_hook(commands, url), expect_proceed) << url;
        // Sends the address of the page now shown as the sender. The optional is dereferenced
        // unchecked, so the main window must exist; tests that close it call run_page_command
        // directly.
        if (!expect_proceed) run_page_command(t.app, commands, *t.shell->current_url("main"), url);
        // The reminder row runs as a background task, which may still be under way when
        // run_page_command returns. The other rows run on the main thread and have logged by then.
        if (url.find("__nb_notify") != std::string::npos && !expect_proceed) log.wait_for(before + 1);
        auto entries = log.wait_for(0);
        return {entries.begin() + static_cast<long>(before), entries.end()};
    }
};

TEST_F(PageCommands, OrdinaryNavigationsProceedAndRunNothing) {
    // The comparison is case-sensitive, which leaves __NB_NOTIFY without meaning, and __nb_unknown
    // matches no row.
    for (const char* url : {"https://app.brightmoor.net/task", "https://app.brightmoor.net/task?x=__NB_NOTIFY",
                            "https://elsewhere.example/", "https://app.brightmoor.net/__nb_unknown"}) {
        EXPECT_TRUE(navigate(url, true).empty());
    }
    EXPECT_TRUE(t.shell->calls().empty());
}

TEST_F(PageCommands, FirstMarkerInTableOrderDecides) {
    // The first address has __nb_win_min in front of __nb_notify, but the reminder's row stands
    // higher in the table and wins. In the last one __nb_check_update beats __nb_do_update for the
    // same reason. The others show that path, query and fragment are all searched.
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

TEST_F(PageCommands, ReadsParametersByTheirRules) {
    // Pins the readers down: title=1&title=2 gives 2 through read_last, while did=first&did=second
    // gives first through read_first. A key without a value counts as present and empty, so ?title
    // does not fall back to Nimbra. The switch is on only for exactly 1, and keys are
    // case-sensitive. A plus sign and %20 both decode to a space.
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

TEST_F(PageCommands, RemindersRunOnAWorkerThread) {
    navigate("https://app.brightmoor.net/__nb_notify?title=t");
    // The background task writes this id under the same mutex, and navigate has already waited for
    // its entry.
    std::lock_guard lock(log.mutex);
    EXPECT_NE(log.reminder_thread, std::this_thread::get_id());
}

TEST_F(PageCommands, WindowAndLinkCommandsActOnTheShell) {
    navigate("https://app.brightmoor.net/__nb_win_max");
    EXPECT_TRUE(t.shell->window("main")->maximised);
    navigate("https://app.brightmoor.net/__nb_win_min");
    EXPECT_TRUE(t.shell->window("main")->minimised);
    navigate("https://app.brightmoor.net/__nb_win_close");
    // With the icon present the window is hidden and not destroyed, as the next line confirms.
    EXPECT_FALSE(t.shell->window("main")->visible);
    EXPECT_TRUE(t.shell->window("main"));

    navigate("https://app.brightmoor.net/__nb_open_external");
    // Only web addresses are opened: neither the missing url before this nor the file address here
    // leaves anything in the list checked below.
    navigate("https://app.brightmoor.net/__nb_open_external?url=file%3A%2F%2F%2Fetc%2Fpasswd");
    // The query is split at & before its values are decoded, so the %26 ends up inside the opened
    // address as &r=2. The second url is dropped, because this row reads the first.
    navigate(
        "https://app.brightmoor.net/__nb_open_external?url=https%3A%2F%2Fex.com%2Fs%3Fq%3D1%26r%3D2&url=https://"
        "second/");
    EXPECT_EQ(t.shell->opened_urls(), std::vector<std::string>{"https://ex.com/s?q=1&r=2"});
}

TEST_F(PageCommands, MissingCommandsAndWindowsStillCancel) {
    // The subsystems' handlers are missing, as in a build without them.
    auto none = commands;
    // The link and window rows keep their handlers, so with the main window closed below they are
    // called upon with no window to act on.
    for (auto& row : none)
        if (row.marker != "__nb_open_external" && !row.marker.starts_with("__nb_win_")) row.handler = nullptr;
    ASSERT_TRUE(t.shell->close("main"));
    for (const char* url : {"https://x/__nb_notify", "https://x/__nb_desktop_google", "https://x/__nb_autostart",
                            "https://x/__nb_check_update", "https://x/__nb_do_update", "https://x/__nb_win_min",
                            "https://x/__nb_win_max", "https://x/__nb_win_close", "https://x/__nb_open_external"}) {
        EXPECT_FALSE(main_navigation_hook(none, url)) << url;
        // The sender is written out because a closed window has no current address to take it
        // from. Nothing is compared afterwards; the call only has to return normally.
        run_page_command(t.app, none, "https://app.brightmoor.net/task", url);
    }
}

TEST_F(PageCommands, RowsWithoutAHandlerCancelAndRunNothing) {
    // Earlier cases' reminder tasks may still be ending: this case counts
    // only the tasks it starts itself.
    for (int tries = 0; running_background_tasks() != 0 && tries < 1000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(running_background_tasks(), 0u) << "an earlier case's background task never ended";
    auto none = commands;
    for (auto& row : none) row.handler = nullptr;
    for (const auto& row : commands) {
        // Supplies url and on as well, so that a row needing a parameter does not stay idle merely
        // for lack of one; the null handler is what is being tested.
        const auto url = "https://app.brightmoor.net/" + row.marker + "?url=https://ex.com/&on=1";
        t.shell->clear_calls();
        EXPECT_FALSE(main_navigation_hook(none, url)) << url;
        run_page_command(t.app, none, "https://app.brightmoor.net/task", url);
        EXPECT_TRUE(t.shell->calls().empty()) << url;
    }
    // The reminder row is marked for a background task, but without a handler no task may be
    // started for it.
    EXPECT_EQ(running_background_tasks(), 0u);
    EXPECT_TRUE(log.wait_for(0).empty());
    EXPECT_TRUE(t.shell->opened_urls().empty());
}

TEST_F(PageCommands, ARequiredParameterThatIsMissingRunsNothing) {
    // Replaces the fixture's table with one row that has a required first parameter and an
    // optional second one.
    commands = {command(
        "__nb_pair", RunsOn::main_thread,
        [this](const AppHandle&, const std::string& a, const std::string& b) { log.add(a + "|" + b); }, read_first("a"),
        read_last("b", "B"))};
    // Missing and empty differ: without a the row does not run, although b is given.
    EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_pair?b=x").empty());
    // Here a is present but empty, which is enough, and b falls back to B, so the handler logs an
    // empty text, a bar and B.
    EXPECT_EQ(navigate("https://app.brightmoor.net/__nb_pair?a=").size(), 1u);
    EXPECT_EQ(log.wait_for(0), std::vector<std::string>{"|B"});
}

TEST_F(PageCommands, OnlyPagesOfTheServiceOriginRunCommands) {
    // These vary the host, scheme and port one at a time, add a host that merely begins with the
    // service's name, and end with pages outside the web. Since navigate reports the shown page as
    // the sender, both are foreign here. Every command address is still cancelled.
    for (const char* sender : {"https://evil.example/page", "http://app.brightmoor.net/task",
                               "https://app.brightmoor.net:8443/task", "https://app.brightmoor.net.evil.example/",
                               "about:blank", "file:///tmp/page.html",
                               // the shell's own offline notice
                               "nimbra://localhost/index.html"}) {
        t.shell->set_current_url("main", sender);
        EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_win_close").empty()) << sender;
        EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_autostart?on=1").empty()) << sender;
        EXPECT_TRUE(navigate("https://app.brightmoor.net/__nb_desktop_google").empty()) << sender;
        EXPECT_TRUE(t.shell->window("main")->visible) << sender;
        // Ordinary navigations away from the stranger's page still proceed.
        EXPECT_TRUE(navigate("https://app.brightmoor.net/task", true).empty());
        t.shell->set_current_url("main", sender);
    }
    // The path, query and fragment of the sender play no part; its origin equals the service's, so
    // the command runs.
    t.shell->set_current_url("main", "https://app.brightmoor.net/other/path?q#f");
    EXPECT_EQ(navigate("https://app.brightmoor.net/__nb_check_update"), std::vector<std::string>{"check"});
}

TEST_F(PageCommands, RunsOnlyTheServicePagesOwnNavigationsToTheService) {
    // The main window as the program builds it: the hook, the markers and
    // the page command, with a shell that tells who started each navigation.
    ASSERT_TRUE(t.shell->close("main"));
    platform::WindowSpec main;
    main.label = "main";
    main.url = "https://app.brightmoor.net/task";
    main.navigation_hook = make_main_navigation_hook(commands);
    // The shell receives the hook, the list of markers and the page command separately. All three
    // come from the same table, so they agree on what counts as a command address.
    main.command_markers = command_markers(commands);
    main.page_command = make_page_command(t.app, commands);
    ASSERT_TRUE(t.shell->create_window(main));

    using Started = platform::RecordingShell::Started;
    const std::string service_page = "https://app.brightmoor.net/task";
    // Cancelling and running are independent results. Any address with a marker is cancelled, but
    // check runs only when the top document started the navigation, the shown page is the
    // service's and the target has the service's origin. The port 8443, plain http and data:
    // targets each fail that last condition.
    const struct {
        Started started;  // by_top_document, or a frame's, a new window's, a redirect
        std::string sender;
        std::string url;
        bool proceeds;
        std::vector<std::string> ran;
    } cases[] = {
        {Started::by_top_document, service_page, "https://app.brightmoor.net/__nb_check_update", false, {"check"}},
        {Started::by_top_document, service_page, "https://app.brightmoor.net/task#__nb_check_update", false, {"check"}},
        {Started::by_top_document, service_page, "https://evil.example/__nb_check_update", false, {}},
        {Started::by_top_document, service_page, "http://app.brightmoor.net/__nb_check_update", false, {}},
        {Started::by_top_document, service_page, "https://app.brightmoor.net:8443/__nb_check_update", false, {}},
        {Started::by_top_document, service_page, "data:text/html,__nb_check_update", false, {}},
        {Started::by_top_document, "https://evil.example/", "https://app.brightmoor.net/__nb_check_update", false, {}},
        {Started::otherwise, service_page, "https://app.brightmoor.net/__nb_check_update", false, {}},
        {Started::otherwise, service_page, "https://app.brightmoor.net/__nb_autostart?on=1", false, {}},
        {Started::otherwise, "https://evil.example/", "https://app.brightmoor.net/__nb_win_close", false, {}},
        // Navigations without a marker go on whoever started them.
        {Started::otherwise, service_page, "https://evil.example/frame", true, {}},
        {Started::by_top_document, service_page, "https://app.brightmoor.net/other", true, {}},
    };
    for (const auto& c : cases) {
        t.shell->set_current_url("main", c.sender);
        const auto before = log.wait_for(0).size();
        EXPECT_EQ(t.shell->navigate("main", c.url, c.started), c.proceeds) << c.url;
        // No address here uses the reminder's marker, so there is no background task to wait for
        // and a snapshot is enough.
        const auto entries = log.wait_for(0);
        EXPECT_EQ(std::vector<std::string>(entries.begin() + static_cast<long>(before), entries.end()), c.ran)
            << c.url << " from " << c.sender;
        // A __nb_win_close that got through would hide the window without leaving a log entry, so
        // its visibility is checked too.
        EXPECT_TRUE(t.shell->window("main")->visible) << c.url;
    }
}

TEST_F(PageCommands, TheReportedSenderAndTheShownPageMustBothBeTheService) {
    const std::string service_page = "https://app.brightmoor.net/task";
    // The last two rows cover a window that has moved on by the time a message arrives: the
    // reported sender is the service, but the shown page no longer is. Two different pages of the
    // service still pass, because origins are compared and not whole addresses.
    const struct {
        std::string sender;  // as the page's script reported it
        std::string shown;   // what the main window shows when the message arrives
        std::vector<std::string> ran;
    } cases[] = {
        {service_page, service_page, {"check"}},
        {"https://app.brightmoor.net/other?q#f", service_page, {"check"}},
        {"https://evil.example/", service_page, {}},
        {"http://app.brightmoor.net/task", service_page, {}},
        {"nimbra://localhost/index.html", service_page, {}},
        {service_page, "https://evil.example/", {}},
        {service_page, "about:blank", {}},
    };
    for (const auto& c : cases) {
        t.shell->set_current_url("main", c.shown);
        const auto before = log.wait_for(0).size();
        // Called directly and not through navigate, which would always report the shown page as
        // the sender.
        run_page_command(t.app, commands, c.sender, "https://app.brightmoor.net/__nb_check_update");
        const auto entries = log.wait_for(0);
        EXPECT_EQ(std::vector<std::string>(entries.begin() + static_cast<long>(before), entries.end()), c.ran)
            << c.sender << " shown " << c.shown;
    }
}

TEST_F(PageCommands, BoundCommandKeepsItsOwnCopies) {
    auto page_command = make_page_command(t.app, commands);
    // Emptying the fixture's table after binding shows that the bound command does not refer back
    // to it.
    commands.clear();
    // An address without a marker is accepted here and runs nothing, so the log below holds a
    // single entry.
    page_command("https://app.brightmoor.net/task", "https://app.brightmoor.net/task");
    page_command("https://app.brightmoor.net/task", "https://app.brightmoor.net/__nb_check_update");
    EXPECT_EQ(log.wait_for(1), std::vector<std::string>{"check"});
}

TEST_F(PageCommands, MarkersAreTheRowsInTableOrder) {
    // The order must match the rows, since it settles which marker wins when an address has
    // several.
    EXPECT_EQ(command_markers(commands),
              (std::vector<std::string>{"__nb_desktop_google", "__nb_notify", "__nb_open_external", "__nb_autostart",
                                        "__nb_check_update", "__nb_do_update", "__nb_win_min", "__nb_win_max",
                                        "__nb_win_close"}));
    EXPECT_TRUE(command_markers({}).empty());
}

TEST_F(PageCommands, TheHookCancelsEveryCommandAddressAndRunsNothing) {
    auto hook = make_main_navigation_hook(commands);
    // The hook looks for markers alone and pays no heed to the target's origin, so commands on a
    // foreign host or in a data: address are cancelled like the service's own.
    const struct {
        std::string url;
        bool proceeds;
    } cases[] = {
        {"https://app.brightmoor.net/task", true},
        {"https://app.brightmoor.net/task?x=__NB_NOTIFY", true},
        {"https://app.brightmoor.net/__nb_unknown", true},
        {"https://elsewhere.example/", true},
        {"https://app.brightmoor.net/__nb_check_update", false},
        {"https://app.brightmoor.net/task#__nb_win_close", false},
        {"https://evil.example/?__nb_notify", false},
        {"data:text/html,__nb_win_min", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hook(c.url), c.proceeds) << c.url;
        // is_command_address must give the exact opposite of the hook for each address, so that
        // whatever is cancelled is also recognised as a command.
        EXPECT_EQ(is_command_address(commands, c.url), !c.proceeds) << c.url;
    }
    EXPECT_TRUE(log.wait_for(0).empty());
    EXPECT_TRUE(t.shell->calls().empty());
    // The addresses include __nb_win_close and __nb_win_min, yet the window is untouched: the hook
    // decides and never acts.
    EXPECT_TRUE(t.shell->window("main")->visible);
}

// A page's request for a new window opens in the browser as an external link
// does, from the service's page (its frames' requests arrive the same way),
// and never runs or opens a command.
TEST_F(PageCommands, NewWindowRequestsOfTheServicePageOpenInTheBrowser) {
    const struct {
        const char* shown;
        const char* requested;
        const char* opened;  // nullptr: nothing opens
    } cases[] = {
        {"https://app.brightmoor.net/task", "https://app.brightmoor.net/about", "https://app.brightmoor.net/about"},
        {"https://app.brightmoor.net/task", "https://example.org/a?b=1#c", "https://example.org/a?b=1#c"},
        {"https://app.brightmoor.net/task", "http://Example.ORG:80/x y", "http://example.org/x%20y"},
        {"https://app.brightmoor.net/task", "https://app.brightmoor.net/__nb_win_close", nullptr},
        {"https://app.brightmoor.net/task", "https://example.org/__nb_open_external?url=https://a/", nullptr},
        {"https://app.brightmoor.net/task", "about:blank", nullptr},
        {"https://app.brightmoor.net/task", "", nullptr},
        {"https://app.brightmoor.net/task", "file:///etc/passwd", nullptr},
        {"https://app.brightmoor.net/task", "javascript:alert(1)", nullptr},
        {"https://app.brightmoor.net/task", "mailto:a@b.example", nullptr},
        {"https://evil.example/", "https://example.org/", nullptr},
        {"nimbra://localhost/index.html", "https://example.org/", nullptr},
    };
    for (const auto& c : cases) {
        t.shell->set_current_url("main", c.shown);
        // The shell's list keeps growing over the cases, so only the part added by this request is
        // compared.
        const auto before = t.shell->opened_urls().size();
        main_new_window_request(t.app, commands, c.requested);
        const auto all = t.shell->opened_urls();
        const std::vector<std::string> opened(all.begin() + static_cast<long>(before), all.end());
        const auto expected = c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{};
        EXPECT_EQ(opened, expected) << c.shown << " asks for " << c.requested;
        EXPECT_TRUE(t.shell->window("main")->visible) << c.requested;
    }
    EXPECT_TRUE(log.wait_for(0).empty());
}

TEST_F(PageCommands, BoundNewWindowHookKeepsItsOwnCopies) {
    auto hook = make_main_new_window_hook(t.app, commands);
    // If the hook still referred to this table, the marker in the next request would go
    // unrecognised and the address would open in the browser like any other https address.
    commands.clear();
    hook("https://app.brightmoor.net/__nb_check_update");
    hook("https://example.org/");
    EXPECT_EQ(t.shell->opened_urls(), std::vector<std::string>{"https://example.org/"});
    EXPECT_TRUE(log.wait_for(0).empty());
}

}  // namespace
}  // namespace nimbra::bridge
