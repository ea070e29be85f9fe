/*
 * Runs the window commands and the link opener against a recording shell, then checks the state of
 * its windows and its ordered log of requests. Commands reach the main window by the label main,
 * so nearly all set-ups add a window of that name first. A request put in the shell's failing set
 * is still logged, which lets a test see whether a command goes on after a failure. Links are
 * parsed before they reach the opener, and the tests compare what it was handed.
 */
#include "bridge/window_commands.hpp"

#include <gtest/gtest.h>

#include "platform/recording/recording_services.hpp"
#include "support/test_app.hpp"

namespace nimbra::bridge {
namespace {

struct WindowCommands : ::testing::Test {
    testing::TestApp t;
    void SetUp() override { t.shell->add_window("main", "https://app.brightmoor.net/task"); }
};

TEST_F(WindowCommands, ToggleMaximiseTwiceRestores) {
    toggle_maximise(t.app);
    EXPECT_TRUE(t.shell->window("main")->maximised);
    toggle_maximise(t.app);
    EXPECT_FALSE(t.shell->window("main")->maximised);
    EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"is_maximised main", "maximise main",
                                                          "is_maximised main", "unmaximise main"}));
}

// With no answer about the current state, the command takes the window as not maximised and still
// sends the maximise request.
TEST_F(WindowCommands, ToggleMaximiseMaximisesWhenTheQuestionFails) {
    t.shell->failing.insert("is_maximised");
    toggle_maximise(t.app);
    EXPECT_TRUE(t.shell->window("main")->maximised);
}

TEST_F(WindowCommands, MinimiseKeepsTheWindow) {
    minimise_main_window(t.app);
    ASSERT_TRUE(t.shell->window("main"));
    EXPECT_TRUE(t.shell->window("main")->minimised);
}

// The page's close button and every other close request of the main window:
// hidden only while a tray host shows the icon to come back by.
TEST(CloseMainWindow, HidesWithATrayIconShownAndMinimisesOtherwise) {
    // The window is hidden only where all three conditions hold. In the third row the host would
    // show icons but none has been created, so the host's answer alone must not hide the window:
    // nothing would be left to bring it back by.
    const struct {
        const char* name;
        bool tray_service;
        bool icon_created;
        bool host_shows_it;
        bool hidden;
    } cases[] = {
        {"the tray shows the icon", true, true, true, true},
        {"no tray service", false, false, false, false},
        {"no icon yet", true, false, true, false},
        {"no tray host", true, true, false, false},
    };
    for (const auto& c : cases) {
        testing::TestApp t;
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        platform::RecordingTrayHost tray;
        if (c.icon_created) tray.created.emplace_back();
        tray.shown = c.host_shows_it;
        close_main_window(t.app, c.tray_service ? &tray : nullptr);
        ASSERT_TRUE(t.shell->window("main")) << c.name;
        EXPECT_EQ(t.shell->window("main")->visible, !c.hidden) << c.name;
        EXPECT_EQ(t.shell->window("main")->minimised, !c.hidden) << c.name;
        // The whole log is compared, so the command has to settle on one request and never send
        // both.
        EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{c.hidden ? "hide main" : "minimise main"})) << c.name;
    }
}

TEST_F(WindowCommands, ShowMainWindowShowsRestoresAndFocusesInOrderDespiteFailures) {
    (void)t.shell->hide("main");
    minimise_main_window(t.app);
    // The hide and minimise requests above are logged too and have to go before the order is
    // compared.
    t.shell->clear_calls();
    t.shell->failing.insert("show");
    show_main_window(t.app);
    EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"show main", "unminimise main", "focus main"}));
    EXPECT_FALSE(t.shell->window("main")->minimised);
    EXPECT_TRUE(t.shell->window("main")->focused);
}

// A window is open but none is labelled main. The empty log shows that the commands send no
// request at all, not even one that would fail.
TEST(WindowCommandsWithoutMainWindow, DoNothing) {
    testing::TestApp t;
    t.shell->add_window("notif-0", "https://app.brightmoor.net/notify");
    minimise_main_window(t.app);
    toggle_maximise(t.app);
    close_main_window(t.app, nullptr);
    show_main_window(t.app);
    EXPECT_TRUE(t.shell->calls().empty());
}

TEST(OpenExternalLink, OpensOnlyAbsoluteHttpAddresses) {
    testing::TestApp t;
    for (const char* refused : {"", "/relative", "file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.c"})
        open_external_link(t.app, refused);
    EXPECT_TRUE(t.shell->opened_urls().empty());
    // Both addresses are already in parsed form, so they come out letter for letter, query
    // included.
    open_external_link(t.app, "https://example.com/a?b=1&c=2");
    open_external_link(t.app, "http://example.com/");
    EXPECT_EQ(t.shell->opened_urls(),
              (std::vector<std::string>{"https://example.com/a?b=1&c=2", "http://example.com/"}));
}

// The opener gets the address as a browser would read it, never the text
// as the page wrote it.
TEST(OpenExternalLink, HandsTheOpenerTheParsedAddress) {
    const struct {
        const char* url;
        const char* opened;
    } cases[] = {
        {"https:example.com", "https://example.com/"},
        {"  https://example.com/a\n", "https://example.com/a"},
        {"https://exa\tmple.com/", "https://example.com/"},
        {"https:\\\\example.com\\a\\..\\b", "https://example.com/b"},
        {"https://B\xC3\x9C" "cher.de/", "https://xn--bcher-kva.de/"},
        {"http://0x7f.1:80/", "http://127.0.0.1/"},
        {"https://example.com/a b?q=\"x\"#\"f\"", "https://example.com/a%20b?q=%22x%22#%22f%22"},
    };
    for (const auto& c : cases) {
        testing::TestApp t;
        open_external_link(t.app, c.url);
        EXPECT_EQ(t.shell->opened_urls(), std::vector<std::string>{c.opened}) << c.url;
    }
    testing::TestApp t;
    // None of these parse: a space in the host, an IPv6 bracket left open, an address part above
    // 255, and no host.
    for (const char* refused : {"https://exa mple.com/", "https://[::1/", "http://256.0.0.1/", "https://"})
        open_external_link(t.app, refused);
    EXPECT_TRUE(t.shell->opened_urls().empty());
}

TEST(OpenExternalLink, IgnoresAnOpenerFailure) {
    testing::TestApp t;
    t.shell->failing.insert("open_in_browser");
    open_external_link(t.app, "https://example.com/");
    EXPECT_EQ(t.shell->calls(), std::vector<std::string>{"open_in_browser https://example.com/"});
}

}  // namespace
}  // namespace nimbra::bridge
