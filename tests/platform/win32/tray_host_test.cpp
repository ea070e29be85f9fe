#include "platform/win32/tray/win32_tray_host.hpp"

#include <windows.h>
// This needs windows.h first.
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "desktop/tray.hpp"
#include "platform/recording/recording_services.hpp"
#include "platform/win32/tray/tray_image.hpp"
#include "platform/win32/tray/tray_menu.hpp"
#include "platform/win32/message_pump.hpp"
#include "platform/win32/wide_text.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"

namespace nimbra::platform {
// Found by argument lookup, for the tables of events.
bool operator==(const TrayEvent& a, const TrayEvent& b) {
    return a.kind == b.kind && a.button == b.button && a.state == b.state;
}
void PrintTo(const TrayEvent& event, std::ostream* out) {
    *out << "{kind " << static_cast<int>(event.kind) << ", button " << static_cast<int>(event.button) << ", state "
         << static_cast<int>(event.state) << "}";
}
}  // namespace nimbra::platform

namespace nimbra::platform::win32 {
namespace {

using namespace std::chrono_literals;
using testing::pump_until;
using Kind = platform::TrayEventKind;
using Button = platform::MouseButton;
using State = platform::ButtonState;

// --- the image -------------------------------------------------------------

struct Bgra {
    std::uint8_t b, g, r, a;
};
Bgra pixel_at(const BgraImage& image, int x, int y) {
    const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(TrayImage, TheBuiltInImageDecodesAtEveryTraySize) {
    for (const int size : {16, 20, 24, 32, 48, 128}) {
        SCOPED_TRACE(size);
        const auto image = decode_png_scaled(desktop::tray_image_png(), size);
        ASSERT_TRUE(image) << image.error().message;
        EXPECT_EQ(image->width, size);
        EXPECT_EQ(image->height, size);
        ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(size * size * 4));
        // The drawing: a clear corner, the green disc (#22C55E) near its top
        // edge, straight (not premultiplied) colours.
        EXPECT_EQ(pixel_at(*image, 0, 0).a, 0);
        const auto disc = pixel_at(*image, size / 2, size * 12 / 128);
        EXPECT_GT(disc.a, 200);
        EXPECT_NEAR(disc.r, 0x22, 12);
        EXPECT_NEAR(disc.g, 0xC5, 12);
        EXPECT_NEAR(disc.b, 0x5E, 12);

        const auto icon = icon_from_image(*image);
        ASSERT_TRUE(icon);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        BITMAP colour{};
        GetObjectW(info.hbmColor, sizeof colour, &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        EXPECT_EQ(colour.bmBitsPixel, 32);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
}

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(TrayImage, WhatIsNotAWholePngIsAnErrorNamingTheImage) {
    const auto png = bytes_of(desktop::tray_image_png());
    auto cut = png;
    cut.resize(png.size() / 2);
    auto header_only = png;
    header_only.resize(33);  // signature and IHDR, no image data
    const std::uint8_t gif[] = {'G',  'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0,   0, 0, 0xFF, 0xFF,
                                0xFF, ',', 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 'D', 1, 0, ';'};
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"nothing", {}},
        {"text", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"the PNG signature alone", {png.begin(), png.begin() + 8}},
        {"a header without image data", header_only},
        {"half the image", cut},
        {"a GIF", {std::begin(gif), std::end(gif)}},
    };
    for (const auto& c : cases) {
        const auto image = decode_png_scaled(c.bytes, 16);
        ASSERT_FALSE(image) << c.what;
        EXPECT_EQ(image.error().kind, ErrorKind::invalid_input) << c.what;
        EXPECT_NE(image.error().message.find("tray image"), std::string::npos) << image.error().message;
    }
}

// --- the menu --------------------------------------------------------------

TEST(TrayMenu, AcceleratorsAreWrittenTheWindowsWay) {
    const struct {
        std::string text;
        std::optional<std::wstring> shown;
    } cases[] = {
        {"CmdOrCtrl+R", L"Ctrl+R"},
        {"CommandOrControl+Shift+q", L"Ctrl+Shift+Q"},
        {"Alt+F4", L"Alt+F4"},
        {"ctrl+f12", L"Ctrl+F12"},
        {"Super+1", L"Win+1"},
        {"F5", L"F5"},
        {"", std::nullopt},
        {"CmdOrCtrl+", std::nullopt},
        {"+R", std::nullopt},
        {"Hyper+R", std::nullopt},
        {"CmdOrCtrl+Enter", std::nullopt},
        {"F0", std::nullopt},
        {"F25", std::nullopt},
        {"R+CmdOrCtrl", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(accelerator_text(c.text), c.shown) << c.text;
}

struct ShownItem {
    UINT type = 0;
    UINT state = 0;
    UINT command = 0;
    std::wstring text;
};

std::vector<ShownItem> items_of(HMENU menu) {
    std::vector<ShownItem> items;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        wchar_t text[128] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = static_cast<UINT>(std::size(text));
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info)) break;
        items.push_back({info.fType, info.fState, info.wID, text});
    }
    return items;
}

// The program's menu as Windows shows it: texts, separators and the mark.
void expect_program_menu(const std::vector<ShownItem>& items, bool checked) {
    ASSERT_EQ(items.size(), 6u);
    const wchar_t* texts[] = {L"Open Nimbra", L"Reload\tCtrl+R", L"", L"Launch at startup", L"", L"Quit Nimbra"};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        const bool separator = i == 2 || i == 4;
        EXPECT_EQ((items[i].type & MFT_SEPARATOR) != 0, separator);
        if (separator) continue;
        EXPECT_EQ(items[i].text, texts[i]);
        EXPECT_EQ(items[i].command, command_of(i));
        EXPECT_EQ(items[i].state & MFS_DISABLED, 0u);
        EXPECT_EQ((items[i].state & MFS_CHECKED) != 0, i == 3 && checked);
    }
}

TEST(TrayMenu, IsBuiltFromTheEntriesWithTheMarkAsItIsNow) {
    auto item = std::make_shared<platform::CheckItem>(true);
    const auto entries = desktop::tray_menu(item);
    for (const bool checked : {true, false, true}) {
        SCOPED_TRACE(checked);
        item->set_checked(checked);
        const auto menu = build_popup_menu(entries);
        ASSERT_TRUE(menu) << menu.error().message;
        expect_program_menu(items_of(menu->get()), checked);
    }
}

TEST(TrayMenu, CommandsLeadBackToTheirEntriesAndNothingElse) {
    const auto entries = desktop::tray_menu(std::make_shared<platform::CheckItem>(false));
    const struct {
        UINT command;
        const char* id;  // null: no entry
    } cases[] = {{0, nullptr}, {1, "open"}, {2, "reload"}, {3, nullptr},     {4, "autostart"},
                 {5, nullptr}, {6, "quit"}, {7, nullptr},  {0xFFFF, nullptr}};
    for (const auto& c : cases) {
        const auto* entry = entry_of(entries, c.command);
        if (c.id == nullptr) {
            EXPECT_EQ(entry, nullptr) << c.command;
        } else {
            ASSERT_NE(entry, nullptr) << c.command;
            EXPECT_EQ(entry->id, c.id);
        }
    }
}

TEST(TrayMenu, AnAmpersandIsShownNotTakenForAMnemonic) {
    platform::MenuEntry entry;
    entry.label = "Tasks & Habits";
    EXPECT_EQ(menu_item_text(entry), L"Tasks && Habits");
}

// --- the icon in Wine's notification area -----------------------------------
//
// Without an X tray on its display, Wine's X11 driver shows the icons in a
// window of its own, "Wine System Tray", one child window per icon, with the
// tooltips of a tooltip control. The tests click there for real (SendInput)
// and read the tooltip a hover shows. They share that window and the mouse,
// so they run one at a time (RESOURCE_LOCK in CMake). Other programs of the
// run (a started nimbra.exe) may show icons there too: a test's icon is the
// one that came with its host.

HWND wine_tray() { return FindWindowW(L"__winex11_standalone_tray", nullptr); }

std::vector<HWND> wine_tray_icons() {
    std::vector<HWND> icons;
    HWND tray = wine_tray();
    if (tray == nullptr) return icons;
    for (HWND icon = FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr); icon != nullptr;
         icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr))
        if (IsWindowVisible(icon)) icons.push_back(icon);
    return icons;
}

// The one icon in Wine's tray that is not among `before`; null when there is
// none, or more than one.
HWND new_icon(const std::vector<HWND>& before) {
    HWND found = nullptr;
    for (HWND icon : wine_tray_icons()) {
        if (std::find(before.begin(), before.end(), icon) != before.end()) continue;
        if (found != nullptr) return nullptr;
        found = icon;
    }
    return found;
}

bool in_wine_tray(HWND icon) {
    const auto icons = wine_tray_icons();
    return std::find(icons.begin(), icons.end(), icon) != icons.end();
}

void pump_for(std::chrono::milliseconds time) {
    pump_until([] { return false; }, time);
}

POINT centre_of(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void send_mouse(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

void press_key(WORD key) {
    INPUT inputs[2]{};
    inputs[0].type = inputs[1].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = inputs[1].ki.wVk = key;
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof inputs[0]);
}

enum class Click { left, right, middle, left_double };

void click(POINT at, Click how) {
    SetCursorPos(at.x, at.y);
    switch (how) {
        case Click::left: send_mouse(MOUSEEVENTF_LEFTDOWN), send_mouse(MOUSEEVENTF_LEFTUP); break;
        case Click::right: send_mouse(MOUSEEVENTF_RIGHTDOWN), send_mouse(MOUSEEVENTF_RIGHTUP); break;
        case Click::middle: send_mouse(MOUSEEVENTF_MIDDLEDOWN), send_mouse(MOUSEEVENTF_MIDDLEUP); break;
        case Click::left_double:
            for (int i = 0; i < 2; ++i) send_mouse(MOUSEEVENTF_LEFTDOWN), send_mouse(MOUSEEVENTF_LEFTUP);
            break;
    }
}

// A click on an icon in Wine's tray, where it is now: another program's icon
// coming or going moves it, and another window may cover it for a while.
// False when it never showed uncovered.
bool click_icon(HWND icon, Click how) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const POINT at = centre_of(icon);
        if (WindowFromPoint(at) == icon) {
            click(at, how);
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

HWND our_tray_window() {
    HWND window = FindWindowW(tray_window_class, tray_window_title);
    DWORD process = 0;
    if (window != nullptr) GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() ? window : nullptr;
}

// The pop-up menu this process shows, once visible; null while there is
// none. Only this process's: FindWindowW("#32768") answers the first menu
// window of the whole desktop, which may be hidden or another program's.
HWND our_visible_popup_menu() {
    struct Search {
        DWORD process;
        HWND found;
    } search{GetCurrentProcessId(), nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            wchar_t name[16] = {};
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            if (process != s.process || !IsWindowVisible(window)) return TRUE;
            if (GetClassNameW(window, name, std::size(name)) == 0 || std::wstring(name) != L"#32768") return TRUE;
            s.found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The user's hand on a pop-up menu: from another thread (the menu's own is
// inside TrackPopupMenu), it waits for the menu to open, writes down what it
// shows, then clicks the item at `position`, or presses Escape for none.
// Keys go to the program in front, and under Wine any program of the run
// may come to the front whenever it likes (the window tests beside this one
// show and focus their windows; Wine has no foreground lock): a real Escape
// then reaches that program and the menu stays open, and TrackPopupMenu
// never returns. So a key that did not close the menu within 3 s is sent
// to the menu's own queue (the menu's loop reads it there as it reads a
// typed one). A click goes to the window under the pointer, the topmost
// menu, and is tried again (at most 3 times) only while the menu stays open.
// A menu still open after all that is closed from here (WM_CANCELMODE,
// which the menu's loop reads as EndMenu) and said so: the case fails
// instead of hanging.
class MenuHand {
public:
    explicit MenuHand(std::optional<int> position) {
        worker_ = std::thread([this, position] {
            const auto deadline = std::chrono::steady_clock::now() + 45s;
            HWND popup = nullptr;
            while (std::chrono::steady_clock::now() < deadline && (popup = our_visible_popup_menu()) == nullptr)
                std::this_thread::sleep_for(20ms);
            if (popup == nullptr) return;
            const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
            shown_ = items_of(menu);
            opened_ = true;
            const auto gone_within = [popup](std::chrono::milliseconds wait) {
                const auto until = std::chrono::steady_clock::now() + wait;
                while (std::chrono::steady_clock::now() < until && IsWindowVisible(popup))
                    std::this_thread::sleep_for(20ms);
                return !IsWindowVisible(popup);
            };
            RECT item{};
            if (position && GetMenuItemRect(nullptr, menu, static_cast<UINT>(*position), &item)) {
                for (int attempt = 0; attempt < 3 && IsWindowVisible(popup); ++attempt) {
                    tries_ = attempt + 1;
                    click({(item.left + item.right) / 2, (item.top + item.bottom) / 2}, Click::left);
                    if (gone_within(3s)) break;
                }
            } else {
                tries_ = 1;
                press_key(VK_ESCAPE);
                if (!gone_within(3s)) {
                    tries_ = 2;
                    PostMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 1);
                    PostMessageW(popup, WM_KEYUP, VK_ESCAPE, 0xC0000001);
                    (void)gone_within(3s);
                }
            }
            if (IsWindowVisible(popup)) {
                stuck_ = true;
                PostMessageW(popup, WM_CANCELMODE, 0, 0);
            }
            closed_ = true;
        });
    }
    ~MenuHand() { worker_.join(); }
    MenuHand(const MenuHand&) = delete;
    MenuHand& operator=(const MenuHand&) = delete;

    [[nodiscard]] bool opened() const { return opened_; }
    [[nodiscard]] bool closed() const { return closed_; }
    // The menu stayed open after every try, and was closed by force.
    [[nodiscard]] bool stuck() const { return stuck_; }
    // How many clicks it took; for Escape, 2 when the typed key was lost.
    [[nodiscard]] int tries() const { return tries_; }
    // Read once closed() holds.
    [[nodiscard]] const std::vector<ShownItem>& shown() const { return shown_; }

private:
    std::atomic<bool> opened_ = false;
    std::atomic<bool> closed_ = false;
    std::atomic<bool> stuck_ = false;
    std::atomic<int> tries_ = 0;
    std::vector<ShownItem> shown_;
    std::thread worker_;
};

std::string tooltip_shown_over(HWND icon) {
    SetCursorPos(centre_of(icon).x + 1, centre_of(icon).y);
    SetCursorPos(centre_of(icon).x, centre_of(icon).y);
    std::string text;
    pump_until([&] {
        for (HWND tip = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); tip != nullptr;
             tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) {
            wchar_t shown[128] = {};
            if (IsWindowVisible(tip) &&
                SendMessageW(tip, WM_GETTEXT, std::size(shown), reinterpret_cast<LPARAM>(shown)) > 0)
                text = to_utf8(shown);
        }
        return !text.empty();
    });
    return text;
}

// Asks the notification area whether it knows this icon: NIM_MODIFY of
// nothing succeeds only for an icon it has.
bool notification_area_has(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = tray_icon_number;
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}


// A tray host with the program's menu and a record of what it reports.
struct TrayUnderTest {
    std::shared_ptr<platform::CheckItem> autostart = std::make_shared<platform::CheckItem>(true);
    std::vector<platform::TrayEvent> events;
    std::vector<std::string> picks;
    std::vector<HWND> icons_before = wine_tray_icons();
    Win32TrayHost host;

    [[nodiscard]] Result<void> create(std::span<const std::uint8_t> png = desktop::tray_image_png()) {
        platform::TrayIconSpec description;
        description.id = desktop::tray_identifier;
        description.png = png;
        description.tooltip = desktop::tray_tooltip;
        description.menu = desktop::tray_menu(autostart);
        description.on_menu_event = [this](const std::string& id) { picks.push_back(id); };
        description.on_icon_event = [this](const platform::TrayEvent& event) {
            if (event.kind != Kind::move) events.push_back(event);
        };
        return host.create_icon(std::move(description));
    }
    // Its icon in Wine's tray, once there.
    [[nodiscard]] HWND icon() const { return new_icon(icons_before); }
};

TEST(Win32TrayHost, AddsOneIconWithItsTooltipAndTakesItAwayAgain) {
    TrayUnderTest tray;
    EXPECT_FALSE(tray.host.icon_shown());
    const auto created = tray.create();
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_TRUE(tray.host.icon_shown());

    // Its own hidden window, on this thread.
    HWND window = our_tray_window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
    EXPECT_EQ(GetParent(window), nullptr);  // top level: TaskbarCreated reaches it
    EXPECT_TRUE(notification_area_has(window));

    HWND icon = nullptr;
    ASSERT_TRUE(pump_until([&] { return (icon = tray.icon()) != nullptr; })) << "no icon in Wine's tray";
    EXPECT_EQ(tooltip_shown_over(icon), "Nimbra");

    tray.host.remove_icon();
    EXPECT_FALSE(tray.host.icon_shown());
    EXPECT_FALSE(notification_area_has(window));
    EXPECT_TRUE(pump_until([&] { return !in_wine_tray(icon); }));
    tray.host.remove_icon();  // a second time: nothing
    EXPECT_FALSE(tray.host.icon_shown());
}

TEST(Win32TrayHost, AClickOnTheIconIsReportedWithItsButtonAndTheRightButtonOpensTheMenu) {
    const struct {
        const char* what;
        Click how;
        std::vector<platform::TrayEvent> events;
        bool menu;
    } cases[] = {
        {"left",
         Click::left,
         {{Kind::click, Button::left, State::down}, {Kind::click, Button::left, State::up}},
         false},
        {"right",
         Click::right,
         {{Kind::click, Button::right, State::down}, {Kind::click, Button::right, State::up}},
         true},
        {"middle",
         Click::middle,
         {{Kind::click, Button::middle, State::down}, {Kind::click, Button::middle, State::up}},
         false},
        {"left double",
         Click::left_double,
         {{Kind::click, Button::left, State::down},
          {Kind::click, Button::left, State::up},
          {Kind::double_click, Button::left, State::down},
          {Kind::click, Button::left, State::up}},
         false},
    };
    TrayUnderTest tray;
    ASSERT_TRUE(tray.create());
    ASSERT_TRUE(pump_until([&] { return tray.icon() != nullptr; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tray.events.clear();
        std::optional<MenuHand> hand;
        if (c.menu) hand.emplace(std::nullopt);
        ASSERT_TRUE(click_icon(tray.icon(), c.how));
        EXPECT_TRUE(pump_until([&] { return tray.events.size() >= c.events.size(); }));
        if (hand) {
            EXPECT_TRUE(pump_until([&] { return hand->closed(); }, 15s));
            EXPECT_FALSE(hand->stuck()) << "Escape did not close the menu";
            if (hand->tries() > 1) std::printf("note: the typed Escape went to another program\n");
        }
        pump_for(300ms);  // nothing more comes
        EXPECT_EQ(tray.events, c.events);
        if (hand) {
            EXPECT_TRUE(hand->opened());
        }
        EXPECT_TRUE(tray.picks.empty());
        // Far from the icon, so that the next click is not a double click.
        SetCursorPos(600, 400);
        pump_for(600ms);
    }
}

TEST(Win32TrayHost, AMenuItemClickedIsReportedByItsIdAndTheMenuShowsTheMarkOfTheMoment) {
    const struct {
        int position;
        bool checked;
        const char* id;
    } cases[] = {
        {0, true, "open"}, {1, false, "reload"}, {3, true, "autostart"}, {3, false, "autostart"}, {5, true, "quit"},
    };
    TrayUnderTest tray;
    ASSERT_TRUE(tray.create());
    ASSERT_TRUE(pump_until([&] { return tray.icon() != nullptr; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        tray.picks.clear();
        tray.autostart->set_checked(c.checked);
        {
            MenuHand hand(c.position);
            ASSERT_TRUE(click_icon(tray.icon(), Click::right));
            EXPECT_TRUE(pump_until([&] { return !tray.picks.empty(); }, 15s));
            EXPECT_TRUE(pump_until([&] { return hand.closed(); }, 15s));
            ASSERT_TRUE(hand.opened());
            EXPECT_FALSE(hand.stuck()) << "the click on the item was lost";
            if (hand.tries() > 1) std::printf("note: the click on %s took %d tries\n", c.id, hand.tries());
            expect_program_menu(hand.shown(), c.checked);
        }
        pump_for(200ms);
        EXPECT_EQ(tray.picks, std::vector<std::string>{c.id});
        SetCursorPos(600, 400);
        pump_for(600ms);
    }
}

// What the shell sends that no click makes here: the keyboard's select,
// and notifications the program has no use for.
TEST(Win32TrayHost, TheShellsOtherIconMessagesAreReportedAsTheirClickOrNotAtAll) {
    const struct {
        UINT message;
        std::optional<platform::TrayEvent> event;
    } cases[] = {
        {NIN_KEYSELECT, platform::TrayEvent{Kind::click, Button::left, State::up}},
        {NIN_SELECT, std::nullopt},
        {NIN_POPUPOPEN, std::nullopt},
        {NIN_POPUPCLOSE, std::nullopt},
        {NIN_BALLOONUSERCLICK, std::nullopt},
        {WM_MOUSEMOVE, platform::TrayEvent{Kind::move, Button::left, State::up}},
    };
    std::vector<platform::TrayEvent> events;
    Win32TrayHost host;
    platform::TrayIconSpec description;
    description.png = desktop::tray_image_png();
    description.tooltip = "Nimbra";
    description.on_icon_event = [&](const platform::TrayEvent& event) { events.push_back(event); };
    ASSERT_TRUE(host.create_icon(std::move(description)));
    HWND window = our_tray_window();
    ASSERT_NE(window, nullptr);
    for (const auto& c : cases) {
        events.clear();
        SendMessageW(window, tray_callback_message, MAKEWPARAM(10, 10), MAKELPARAM(c.message, tray_icon_number));
        if (c.event) {
            ASSERT_EQ(events.size(), 1u) << c.message;
            EXPECT_EQ(events[0], *c.event) << c.message;
        } else {
            EXPECT_TRUE(events.empty()) << c.message;
        }
    }
    host.remove_icon();
}

TEST(Win32TrayHost, ACommandOfNoItemDoesNothing) {
    TrayUnderTest tray;
    ASSERT_TRUE(tray.create());
    HWND window = our_tray_window();
    ASSERT_NE(window, nullptr);
    for (const UINT command : {0U, 3U, 5U, 7U, 999U}) SendMessageW(window, WM_COMMAND, command, 0);
    EXPECT_TRUE(tray.picks.empty());
    SendMessageW(window, WM_COMMAND, command_of(5), 0);
    EXPECT_EQ(tray.picks, std::vector<std::string>{"quit"});
    tray.host.remove_icon();
}

TEST(Win32TrayHost, ANewTaskbarGetsTheIconAgainUnlessItWasRemoved) {
    TrayUnderTest tray;
    ASSERT_TRUE(tray.create());
    HWND window = our_tray_window();
    ASSERT_NE(window, nullptr);
    const UINT taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");

    // A taskbar that starts afresh knows no icons.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = tray_icon_number;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(notification_area_has(window));
    SendMessageW(window, taskbar_created, 0, 0);
    EXPECT_TRUE(notification_area_has(window));
    EXPECT_TRUE(tray.host.icon_shown());
    EXPECT_TRUE(pump_until([&] { return tray.icon() != nullptr; }));

    tray.host.remove_icon();
    SendMessageW(window, taskbar_created, 0, 0);
    EXPECT_FALSE(notification_area_has(window));
    EXPECT_FALSE(tray.host.icon_shown());
}

TEST(Win32TrayHost, ABrokenImageFailsAndLeavesNoIconNorWindow) {
    const std::uint8_t broken[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    TrayUnderTest tray;
    const auto created = tray.create(broken);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().kind, ErrorKind::invalid_input);
    EXPECT_FALSE(tray.host.icon_shown());
    EXPECT_EQ(our_tray_window(), nullptr);
}

TEST(Win32TrayHost, OneHostMakesOneIcon) {
    TrayUnderTest tray;
    ASSERT_TRUE(tray.create());
    EXPECT_FALSE(tray.create());
    EXPECT_TRUE(tray.host.icon_shown());
    tray.host.remove_icon();
}

// The program's own tray on this host: a left click shows the main window,
// Quit asks for the exit, and the shell's clean-up takes the icon away.
TEST(Win32TrayHost, TheProgramsTrayShowsTheWindowOnALeftClickAndQuitsFromTheMenu) {
    nimbra::testing::TestApp t;
    nimbra::testing::TempFolder roaming;
    t.shell->roaming_folder = roaming.path();
    t.shell->add_window("main", "https://app.brightmoor.net/task");
    (void)t.shell->hide("main");
    const auto before = wine_tray_icons();
    auto host = std::make_shared<Win32TrayHost>();
    ASSERT_TRUE(desktop::create_tray(t.app, host, std::make_shared<platform::RecordingLogon>(), true));
    HWND icon = nullptr;
    ASSERT_TRUE(pump_until([&] { return (icon = new_icon(before)) != nullptr; }));

    ASSERT_TRUE(click_icon(icon, Click::left));
    EXPECT_TRUE(pump_until([&] { return t.shell->window("main")->visible; }));
    SetCursorPos(600, 400);
    pump_for(600ms);

    {
        MenuHand hand(5);
        ASSERT_TRUE(click_icon(icon, Click::right));
        EXPECT_TRUE(pump_until([&] { return t.shell->exit_code().has_value(); }, 15s));
        EXPECT_TRUE(pump_until([&] { return hand.closed(); }, 15s));
        EXPECT_FALSE(hand.stuck()) << "the click on Quit was lost";
    }
    EXPECT_EQ(t.shell->exit_code(), 0);
    t.shell->cleanup_before_exit();
    EXPECT_FALSE(host->icon_shown());
    EXPECT_TRUE(pump_until([&] { return !in_wine_tray(icon); }));
}

}  // namespace
}  // namespace nimbra::platform::win32
