/*
 * Drives reminder cards through a recording shell, from the page's request to the card's
 * dismissal. Showing a card lists the windows, closes those whose label starts with notif-, then
 * creates and shows a new one; the card's navigation hook turns marker addresses into window
 * requests. A direct call on the main thread is finished when it returns, while cards made by
 * workers or from the queue need the test to run the shell's posted work. The card number belongs
 * to the process and outlives each TestApp, so tests compare numbers unless they run in a process
 * of their own.
 */
#include "cards/reminder_card.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <thread>

#include "bridge/page_command.hpp"
#include "common/background_task.hpp"
#include "support/test_app.hpp"

namespace nimbra::cards {
namespace {

// The page that asks for the commands, as the shell reports it.
const std::string service_page = "https://app.brightmoor.net/task";

constexpr const char* task_page = "https://app.brightmoor.net/task";

// The dash in the prefix keeps labels such as main, notif and notifx-1 out. Asking for the labels
// is itself logged as window_labels, so a test that compares the log has to allow for this call.
std::vector<std::string> card_labels(platform::RecordingShell& shell) {
    auto labels = shell.window_labels();
    std::erase_if(labels, [](const std::string& label) { return !label.starts_with("notif-"); });
    return labels;
}

// The number in a card label.
std::uint64_t card_number(const std::string& label) { return std::stoull(label.substr(6)); }

struct ReminderCard : ::testing::Test {
    testing::TestApp t;
    void SetUp() override { t.shell->add_window("main", task_page); }

    // Shows a card and returns its label.
    std::string show(const std::string& title = "Nimbra", const std::string& body = "") {
        show_reminder_card(t.app, title, body);
        const auto after = card_labels(*t.shell);
        // One card is expected because a new card replaces the older ones. The fatal ASSERT forms
        // cannot be used in a function that returns a value, so the empty list is handled on the
        // next line.
        EXPECT_EQ(after.size(), 1u);
        return after.empty() ? std::string() : after.front();
    }
};

TEST(ReminderCardOfANewRun, FirstLabelsAreNotif0ThenNotif1EvenAfterADismissal) {
    // A process of its own, so that the run's counter starts afresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test binary again for the child, where a plain fork would
    // inherit a counter already moved by earlier tests. Failed expectations in the child would not
    // reach the parent, so the three findings are folded into the exit code.
    EXPECT_EXIT(
        {
            testing::TestApp t;
            show_reminder_card(t.app, "A", "");
            const bool first = t.shell->has_window("notif-0");
            (void)t.shell->navigate("notif-0", "https://app.brightmoor.net/notify?__nb_card_close");
            const bool dismissed = !t.shell->has_window("notif-0");
            show_reminder_card(t.app, "B", "");
            const bool second = t.shell->has_window("notif-1") && card_labels(*t.shell).size() == 1;
            std::exit(first && dismissed && second ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ReminderCard, EachCardTakesTheNextNumber) {
    const auto first = show();
    const auto second = show();
    const auto third = show();
    // The numbers run on from wherever earlier tests in this process left them, so only the steps
    // between them can be checked.
    EXPECT_EQ(card_number(second), card_number(first) + 1);
    EXPECT_EQ(card_number(third), card_number(second) + 1);
    EXPECT_EQ(next_card_label(), "notif-" + std::to_string(card_number(third) + 1));
}

TEST_F(ReminderCard, ANewReminderClosesTheOpenCardsOnly) {
    // These labels come close to a card's. The first lacks the dash and the second has a letter
    // before it, so both stay, while notif-old has the prefix and is closed although no number
    // follows it.
    t.shell->add_window("notif", "https://app.brightmoor.net/notify");
    t.shell->add_window("notifx-1", "https://app.brightmoor.net/notify");
    t.shell->add_window("notif-old", "https://app.brightmoor.net/notify");
    const auto first = show();
    EXPECT_FALSE(t.shell->has_window("notif-old"));
    // Copied now, because the next reminder closes this card.
    const auto placed = t.shell->window(first)->description.position;

    t.shell->clear_calls();
    const auto second = show();
    EXPECT_NE(second, first);
    EXPECT_FALSE(t.shell->has_window(first));
    for (const char* kept : {"main", "notif", "notifx-1"}) EXPECT_TRUE(t.shell->has_window(kept)) << kept;
    // The old card is closed before the new one is created, so the two never stand open together.
    // The last window_labels comes from the show helper and not from the command.
    EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"window_labels ", "close " + first, "create_window " + second,
                                                          "show " + second, "window_labels "}));
    ASSERT_TRUE(placed.has_value());
    const auto replaced = t.shell->window(second)->description.position;
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->x, placed->x);
    EXPECT_EQ(replaced->y, placed->y);
}

TEST_F(ReminderCard, HasEveryCardProperty) {
    // At scale 1.5 these pixels make a logical screen of 1920 by 1080. No work area is given, so
    // the place is worked out from the whole screen.
    t.shell->monitor = platform::Monitor{{0, 0, 2880, 1620}, 1.5, std::nullopt};
    const auto label = show("Pay rent & bills", "Due today");
    const auto card = t.shell->window(label);
    ASSERT_TRUE(card);
    const auto& description = card->description;
    // The ampersand has to become %26, or the title would end early and the rest would be read as
    // another parameter.
    EXPECT_EQ(description.url, "https://app.brightmoor.net/notify?title=Pay%20rent%20%26%20bills&sub=Due%20today");
    EXPECT_EQ(description.title, "Nimbra Reminder");
    EXPECT_EQ(description.inner_size.width, 420);
    EXPECT_EQ(description.inner_size.height, 150);
    ASSERT_TRUE(description.position.has_value());
    // The card is 420 wide and ends at 1912, 8 short of the right edge at 1920. It is 150 high and
    // ends at 1018, 62 above the bottom at 1080.
    EXPECT_DOUBLE_EQ(description.position->x, 1492);
    EXPECT_DOUBLE_EQ(description.position->y, 868);
    EXPECT_FALSE(description.centered);
    EXPECT_FALSE(description.decorations);
    EXPECT_FALSE(description.shadow);
    EXPECT_TRUE(description.transparent);
    EXPECT_EQ(description.opaque_look.rgb, 0x0b0e14U);
    EXPECT_DOUBLE_EQ(description.opaque_look.corner_radius, 12);
    EXPECT_TRUE(description.on_every_workspace);
    EXPECT_FALSE(description.resizable);
    EXPECT_TRUE(description.always_on_top);
    EXPECT_TRUE(description.skip_taskbar);
    EXPECT_FALSE(description.focus_on_show);
    EXPECT_TRUE(description.visible);
    EXPECT_TRUE(description.startup_script.empty());
    EXPECT_TRUE(description.drag_region_origin.empty());
    EXPECT_FALSE(description.zoom_keys);  // a card keeps its own scale
    EXPECT_FALSE(description.min_width.has_value());
    EXPECT_TRUE(static_cast<bool>(description.navigation_hook));
}

TEST_F(ReminderCard, KeepsClearOfThePanelsOfTheShellsWorkArea) {
    // At scale 2 the work area is 1856 by 1040 logical units. The same gaps of 8 and 62 give 1856
    // - 420 - 8 = 1428 and 1040 - 150 - 62 = 828. Counted from the full screen of 1920 by 1080
    // they would give 1492 and 868.
    t.shell->monitor = platform::Monitor{{0, 0, 3840, 2160}, 2.0, platform::PhysicalRect{0, 0, 3712, 2080}};
    const auto position = t.shell->window(show())->description.position;
    ASSERT_TRUE(position.has_value());
    EXPECT_DOUBLE_EQ(position->x, 1428);
    EXPECT_DOUBLE_EQ(position->y, 828);
}

TEST_F(ReminderCard, WithoutAPrimaryMonitorGoesToTheFixedPlace) {
    t.shell->monitor.reset();
    const auto position = t.shell->window(show())->description.position;
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->x, 1000);
    EXPECT_EQ(position->y, 620);
}

TEST_F(ReminderCard, ShowingItLeavesTheFocusWhereItWas) {
    (void)t.shell->focus("main");
    const auto label = show();
    EXPECT_TRUE(t.shell->window("main")->focused);
    EXPECT_FALSE(t.shell->window(label)->focused);
}

TEST_F(ReminderCard, ABuildFailureShowsNothingAndTheOldCardsAreGone) {
    const auto old_card = show();
    t.shell->failing.insert("create_window");
    t.shell->clear_calls();
    show_reminder_card(t.app, "T", "B");
    // Taken before card_labels runs, which would add a fourth entry to the log.
    const auto calls = t.shell->calls();
    EXPECT_TRUE(card_labels(*t.shell).empty());
    EXPECT_EQ(calls.size(), 3u);
    // The old card goes before the request that fails, and nothing brings it back. No show request
    // follows, as there is no window to show.
    EXPECT_EQ(calls.at(1), "close " + old_card);
    EXPECT_TRUE(calls.at(2).starts_with("create_window notif-"));
}

TEST_F(ReminderCard, AShowFailureIsIgnored) {
    t.shell->failing.insert("show");
    // The window exists once it has been created, so its label is found even though the show
    // request failed.
    EXPECT_FALSE(show().empty());
}

TEST_F(ReminderCard, ConcurrentWorkersNeverShareALabel) {
    constexpr int workers = 16;
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    threads.reserve(workers);
    for (int i = 0; i < workers; ++i) {
        // The index is captured by value because the loop goes on changing it while the workers
        // start.
        threads.emplace_back([this, &finished, i] {
            show_reminder_card(t.app, "T" + std::to_string(i), std::string());
            ++finished;
        });
    }
    // The workers' queries wait for the main thread's event loop.
    const bool all_finished = t.shell->run_posted_until([&] { return finished == workers; });
    // Joined before the assertion: a fatal failure returns at once, and destroying a thread that
    // is still joinable ends the program.
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(all_finished);
    // A set drops repeats, so it reaches 16 entries only if the workers' labels all differ.
    std::set<std::string> created;
    for (const auto& call : t.shell->calls())
        if (call.starts_with("create_window ")) created.insert(call.substr(14));
    EXPECT_EQ(created.size(), static_cast<std::size_t>(workers));
    // Each worker closes what it listed; at least the last card stays open.
    EXPECT_GE(card_labels(*t.shell).size(), 1u);
}

TEST_F(ReminderCard, QueuedRemindersLeaveOneCardOpenAtEveryMoment) {
    constexpr int reminders = 300;
    // As fast as the page's hook can take them, on the main thread.
    for (int i = 0; i < reminders; ++i) queue_reminder_card(t.app, "T" + std::to_string(i), "");
    // Running the posted work serves the queue's window requests, and waiting for zero tasks makes
    // sure the log is complete before it is replayed.
    ASSERT_TRUE(t.shell->run_posted_until([] { return running_background_tasks() == 0; }));

    // Replay the shell's log: which cards stood open after each request.
    std::set<std::string> open;
    std::size_t most_open = 0;
    std::vector<std::string> created;
    for (const auto& call : t.shell->calls()) {
        if (call.starts_with("create_window ")) {
            created.push_back(call.substr(14));
            open.insert(created.back());
        } else if (call.starts_with("close ")) {
            open.erase(call.substr(6));
        }
        // Measured after each entry, so a card created before the old one was closed would raise
        // the peak to 2.
        most_open = std::max(most_open, open.size());
    }
    EXPECT_EQ(most_open, 1u);
    // No reminder is dropped or merged, however fast they come: 300 requests make 300 cards.
    ASSERT_EQ(created.size(), static_cast<std::size_t>(reminders));
    // In the order the reminders came: the last one is the card left open.
    for (std::size_t i = 1; i < created.size(); ++i) EXPECT_GT(card_number(created[i]), card_number(created[i - 1]));
    EXPECT_EQ(card_labels(*t.shell), std::vector<std::string>{created.back()});
    EXPECT_EQ(t.shell->window(created.back())->description.url, "https://app.brightmoor.net/notify?title=T299&sub=");
}

// Starts with one open card and a main window that is both hidden and minimised, so bringing that
// window back leaves a visible change.
struct CardHook : ReminderCard {
    std::string card;
    void SetUp() override {
        // The override replaces the base version, which adds the main window, so it has to be
        // called first.
        ReminderCard::SetUp();
        card = show();
        (void)t.shell->hide("main");
        (void)t.shell->minimise("main");
        t.shell->clear_calls();
    }
};

TEST_F(CardHook, OpenMarkerShowsTheMainWindowAndClosesTheCard) {
    // The address holds both markers, and the open one wins. The false result means that the hook
    // stopped the navigation, so the address serves only as a signal. The card is closed last,
    // after the main window is back.
    EXPECT_FALSE(t.shell->navigate(card, "https://app.brightmoor.net/notify?__nb_card_open&x=__nb_card_close"));
    EXPECT_EQ(t.shell->calls(),
              (std::vector<std::string>{"show main", "unminimise main", "focus main", "close " + card}));
    const auto main = t.shell->window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimised);
    EXPECT_TRUE(main->focused);
    EXPECT_FALSE(t.shell->has_window(card));
}

TEST_F(CardHook, CloseMarkerClosesOnlyTheCard) {
    // The marker stands in the path here and in the query in the test above, so the hook must not
    // tie it to one part of the address.
    EXPECT_FALSE(t.shell->navigate(card, "https://app.brightmoor.net/__nb_card_close"));
    EXPECT_EQ(t.shell->calls(), std::vector<std::string>{"close " + card});
    EXPECT_FALSE(t.shell->window("main")->visible);
    EXPECT_TRUE(t.shell->window("main")->minimised);
}

TEST_F(CardHook, OtherNavigationsProceedInsideTheCard) {
    // The last two are near misses: matching minds upper and lower case, and __nb_card without its
    // ending is no marker. Another host is not stopped either.
    for (const char* url : {"https://app.brightmoor.net/notify?title=A&sub=", "https://elsewhere.example/",
                            "https://app.brightmoor.net/__NB_CARD_OPEN", "about:blank#__nb_card"}) {
        EXPECT_TRUE(t.shell->navigate(card, url)) << url;
    }
    EXPECT_TRUE(t.shell->calls().empty());
    EXPECT_TRUE(t.shell->has_window(card));
}

TEST_F(CardHook, MarkersOfAGoneCardCloseNothingElse) {
    // No window carries this label. The open marker still brings the main window back, but neither
    // marker sends a close request, so the card that is open stays.
    const auto other = next_card_label();
    EXPECT_FALSE(card_navigation_hook(t.app, other, "https://app.brightmoor.net/__nb_card_open"));
    EXPECT_FALSE(card_navigation_hook(t.app, other, "https://app.brightmoor.net/__nb_card_close"));
    EXPECT_EQ(t.shell->calls(), (std::vector<std::string>{"show main", "unminimise main", "focus main"}));
    EXPECT_TRUE(t.shell->has_window(card));
}

// The page's reminder request reaches a card through a bridge row like the
// program's own (app/commands.cpp).
TEST_F(ReminderCard, ComesFromTheMainWindowsNotifyMarker) {
    const bridge::CommandTable commands = {bridge::command("__nb_notify", bridge::RunsOn::main_thread,
                                                           queue_reminder_card, bridge::read_last("title", "Nimbra"),
                                                           bridge::read_last("body", ""))};
    // The first row shows the defaults used when the query is missing. In the second, Pay+rent is
    // read as Pay rent and written to the card's address as Pay%20rent.
    const struct {
        const char* marker_url;
        const char* card_query;
    } cases[] = {
        {"https://app.brightmoor.net/__nb_notify", "?title=Nimbra&sub="},
        {"https://app.brightmoor.net/__nb_notify?title=Pay+rent+%26+bills&body=%C3%A9+-._~",
         "?title=Pay%20rent%20%26%20bills&sub=%C3%A9%20-._~"},
    };
    for (const auto& c : cases) {
        // The first case's card is still open when the second case starts, so waiting for just any
        // card would end too early. Only a number from here on proves that the new one has come.
        const auto before = card_number(next_card_label());
        bridge::run_page_command(t.app, commands, service_page, c.marker_url);
        // The card worker runs on its own thread, and its requests on the main one.
        std::vector<std::string> labels;
        (void)t.shell->run_posted_until([&] {
            // The list can be empty for a moment, between the close of the old card and the
            // creation of the new one.
            labels = card_labels(*t.shell);
            return !labels.empty() && card_number(labels.front()) >= before;
        });
        ASSERT_EQ(labels.size(), 1u) << c.marker_url;
        EXPECT_EQ(t.shell->window(labels.front())->description.url,
                  std::string("https://app.brightmoor.net/notify") + c.card_query);
    }
}

}  // namespace
}  // namespace nimbra::cards
