/*
 * Drives the tray code against recording doubles, so no real icon, window or log-on entry is
 * touched. The first two tests check the image bytes and the menu as plain data. The rest share a
 * fixture: it creates the tray through the host double, takes back the description the host
 * received, and calls its menu and icon callbacks by hand as a desktop would. What happened is
 * then read from the shell's call log, the window's state, the log-on double and the host's
 * removal count.
 */
#include "desktop/tray.hpp"

#include <gtest/gtest.h>

#include "core/local_state.hpp"
#include "platform/recording/recording_services.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace nimbra::desktop {
namespace {

using namespace nimbra::platform;  // the tray and log-on interfaces and their doubles

// Each byte is widened to 32 bits before its shift, because a plain byte promotes to signed int
// and 0x80 or more shifted by 24 would reach the sign bit. Bytes 00 00 00 80 give 128. The caller
// must make sure that four bytes exist from offset on.
std::uint32_t big_endian_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return std::uint32_t{bytes[offset]} << 24 | std::uint32_t{bytes[offset + 1]} << 16 |
           std::uint32_t{bytes[offset + 2]} << 8 | bytes[offset + 3];
}

TEST(TrayImage, IsA128By128RgbaPng) {
    const auto png = tray_image_png();
    // 33 bytes are the 8 of the signature plus the whole IHDR chunk: 4 length, 4 type, 13 data, 4
    // checksum. Stopping here on a shorter image keeps the fixed offsets below in range.
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(big_endian_at(png, 16), 128u);  // width
    EXPECT_EQ(big_endian_at(png, 20), 128u);  // height
    EXPECT_EQ(png[24], 8);                    // bits per channel
    EXPECT_EQ(png[25], 6);                    // RGBA
}

TEST(TrayMenu, HasTheSixEntriesInOrder) {
    auto item = std::make_shared<CheckItem>(true);
    const auto menu = tray_menu(item);
    using Kind = MenuEntry::Kind;
    struct Expected {
        Kind kind;
        const char* id;
        const char* label;
        const char* accelerator;
    };
    const std::vector<Expected> expected = {
        {Kind::item, "open", "Open Nimbra", ""},
        {Kind::item, "reload", "Reload", "CmdOrCtrl+R"},
        {Kind::separator, "", "", ""},
        {Kind::check_item, "autostart", "Launch at startup", ""},
        {Kind::separator, "", "", ""},
        {Kind::item, "quit", "Quit Nimbra", ""},
    };
    // Fatal on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(menu.size(), expected.size());
    for (std::size_t i = 0; i < menu.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(menu[i].kind, expected[i].kind);
        EXPECT_EQ(menu[i].id, expected[i].id);
        EXPECT_EQ(menu[i].label, expected[i].label);
        EXPECT_EQ(menu[i].accelerator, expected[i].accelerator);
        EXPECT_TRUE(menu[i].enabled);
        // Compares pointers: the entry must share the caller's CheckItem, so that a later change
        // of the mark is seen by both.
        EXPECT_EQ(menu[i].check, i == 3 ? item : nullptr);
    }
}

struct Tray : ::testing::Test {
    testing::TestApp t;
    testing::TempFolder roaming;
    std::shared_ptr<platform::RecordingLogon> logon = std::make_shared<platform::RecordingLogon>();
    std::shared_ptr<platform::RecordingTrayHost> host = std::make_shared<platform::RecordingTrayHost>();

    // The main window starts hidden and minimised, so a test that expects it in front proves that
    // both were undone.
    void SetUp() override {
        t.shell->roaming_folder = roaming.path();
        t.shell->add_window("main", "https://app.brightmoor.net/task");
        (void)t.shell->hide("main");
        (void)t.shell->minimise("main");
        // Drops the calls made by this set-up, so tests can compare the whole log with what the
        // tray did.
        t.shell->clear_calls();
    }
    // The reference points into the host's list, so take a new one after creating another tray.
    const TrayIconSpec& created(bool launch_at_startup) {
        EXPECT_TRUE(create_tray(t.app, host, logon, launch_at_startup));
        return host->created.back();
    }
    // Index 3 is the check item's place in the menu order tested above; move both together.
    [[nodiscard]] const MenuEntry& autostart_entry() const { return host->created.back().menu[3]; }
};

TEST_F(Tray, CreatesTheIconWithItsIdentityAndMenu) {
    for (const bool flag : {true, false}) {
        const auto& description = created(flag);
        EXPECT_EQ(description.id, "nimbra-tray");
        EXPECT_EQ(description.tooltip, "Nimbra");
        EXPECT_FALSE(description.menu_on_left_click);
        // Same address, not just equal bytes: the description refers to the image's own storage.
        EXPECT_EQ(description.png.data(), tray_image_png().data());
        EXPECT_EQ(description.icon_name, "net.brightmoor.task-tray");  // as the package installs it
        ASSERT_EQ(description.menu.size(), 6u);
        EXPECT_EQ(autostart_entry().check->checked(), flag);
        EXPECT_TRUE(description.on_menu_event);
        EXPECT_TRUE(description.on_icon_event);
    }
}

TEST_F(Tray, PassesTheHostsErrorOn) {
    host->failure = "the image cannot be decoded";
    const auto result = create_tray(t.app, host, logon, true);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the image cannot be decoded");
    // Gives a removal tied to the exit its chance to run; the count of 0 shows that a failed
    // creation left none behind.
    t.shell->cleanup_before_exit();
    EXPECT_EQ(host->removed, 0);
}

TEST_F(Tray, OpenShowsTheMainWindowInFront) {
    created(true).on_menu_event("open");
    const auto main = t.shell->window("main");
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->minimised);
    EXPECT_TRUE(main->focused);
}

TEST_F(Tray, ReloadReloadsThePageNativelyAndLeavesTheWindowHidden) {
    created(true).on_menu_event("reload");
    EXPECT_EQ(t.shell->calls(), std::vector<std::string>{"reload main"});
    EXPECT_EQ(t.shell->window("main")->reloads, 1);
    EXPECT_TRUE(t.shell->window("main")->scripts.empty());
    EXPECT_FALSE(t.shell->window("main")->visible);
}

TEST_F(Tray, ReloadWithoutAMainWindowOrWithAFailingReloadDoesNothing) {
    const auto& description = created(true);
    t.shell->failing.insert("reload");
    description.on_menu_event("reload");
    (void)t.shell->close("main");
    // Clears the close and the failed attempt, so the empty log below means that without a window
    // no reload is even requested.
    t.shell->clear_calls();
    description.on_menu_event("reload");
    EXPECT_TRUE(t.shell->calls().empty());
}

TEST_F(Tray, LaunchAtStartupFlipsTheEntryTheMarkerAndTheMark) {
    // Matches the flag given to created, so entry and mark start out agreeing. The marker runs
    // opposite to them: it exists after switching off and is gone after switching on.
    logon->entry = true;
    const auto& description = created(true);
    description.on_menu_event("autostart");
    EXPECT_FALSE(logon->entry);
    EXPECT_FALSE(autostart_entry().check->checked());
    EXPECT_TRUE(core::autostart_marker_exists(t.app));

    description.on_menu_event("autostart");
    EXPECT_TRUE(logon->entry);
    EXPECT_TRUE(autostart_entry().check->checked());
    EXPECT_FALSE(core::autostart_marker_exists(t.app));
}

TEST_F(Tray, QuitRequestsExitWithZeroAndTheIconLeaves) {
    created(true).on_menu_event("quit");
    EXPECT_EQ(t.shell->exit_code(), 0);
    EXPECT_FALSE(t.shell->cleaned_up());
    // The icon is already gone while the shell has not cleaned up, so its removal comes with the
    // exit request.
    EXPECT_EQ(host->removed, 1);
}

TEST_F(Tray, QuitEndsTheProcessOnlyThroughTheShell) {
    // The shell is the one place that ends the process: the tray neither
    // cleans up nor exits on its own, even when the request fails.
    t.shell->failing.insert("request_exit");
    created(true).on_menu_event("quit");
    EXPECT_EQ(t.shell->calls(), std::vector<std::string>{"request_exit 0"});
    EXPECT_FALSE(t.shell->cleaned_up());
}

TEST_F(Tray, OtherIdsDoNothing) {
    const auto& description = created(true);
    // Near misses in case, trailing space and suffix, plus the empty id that separators carry:
    // only an exact id counts.
    for (const char* id : {"", "Open", "open ", "separator", "quit2"}) description.on_menu_event(id);
    EXPECT_TRUE(t.shell->calls().empty());
    EXPECT_TRUE(logon->calls.empty());
}

TEST_F(Tray, OnlyALeftButtonReleaseShowsTheMainWindow) {
    struct Case {
        TrayEvent event;
        bool shows;
    };
    using K = TrayEventKind;
    using B = MouseButton;
    using S = ButtonState;
    // Every refused case differs from the first in exactly one field, so each failure points at
    // one missing condition.
    const std::vector<Case> cases = {
        {{K::click, B::left, S::up}, true},      {{K::click, B::left, S::down}, false},
        {{K::click, B::right, S::up}, false},    {{K::click, B::middle, S::up}, false},
        {{K::double_click, B::left, S::up}, false}, {{K::enter, B::left, S::up}, false},
        {{K::move, B::left, S::up}, false},      {{K::leave, B::left, S::up}, false},
    };
    const auto& description = created(true);
    // The first case shows the window, so it is hidden again before each event; otherwise the
    // later cases would find it still visible.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        (void)t.shell->hide("main");
        t.shell->clear_calls();
        description.on_icon_event(cases[i].event);
        EXPECT_EQ(t.shell->window("main")->visible, cases[i].shows);
    }
}

}  // namespace
}  // namespace nimbra::desktop
