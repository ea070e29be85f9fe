// The Win32 window shell under Wine, with the test engine: the shell
// contract, and what the Win32 backend decides itself (styles, sizes,
// placement, hit testing, navigation rules, drag regions, keys).
#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/shell_contract.hpp"
#include "platform/win32/engine/test_engine.hpp"
#include "platform/win32/shell/native_window.hpp"
#include "platform/win32/shell/offline_notice.hpp"
#include "platform/win32/shell/page_navigation.hpp"
#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/shell/window_geometry.hpp"

namespace nimbra::platform {
namespace contract {

INSTANTIATE_TEST_SUITE_P(Win32, ShellContract,
                         ::testing::ValuesIn(contract_cases({[]() -> std::unique_ptr<Shell> {
                                                                 return std::make_unique<win32::Win32Shell>(
                                                                     std::make_unique<win32::testing::TestEngine>());
                                                             },
                                                             [] {}})),
                         contract_case_name);

}  // namespace contract

namespace win32 {
namespace {

using namespace std::chrono_literals;
using testing::TestEngine;
using testing::TestWebView;

WindowSpec main_window_description() {
    WindowSpec description;
    description.label = "main";
    description.url = "https://tasks.example/task";
    description.title = "Nimbra";
    description.inner_size = {1120, 820};
    description.min_width = 380;
    description.min_height = 560;
    description.decorations = false;
    description.centered = true;
    description.drag_region_origin = "https://tasks.example";
    description.reload_keys = true;
    description.quit_key = true;
    return description;
}

WindowSpec card_description(const std::string& label = "notif-0") {
    WindowSpec description;
    description.label = label;
    description.url = "https://tasks.example/notify?title=Nimbra&sub=";
    description.title = "Nimbra Reminder";
    description.inner_size = {420, 150};
    description.position = LogicalPosition{1492, 868};
    description.decorations = false;
    description.shadow = false;
    description.resizable = false;
    description.always_on_top = true;
    description.skip_taskbar = true;
    description.focus_on_show = false;
    description.transparent = true;
    return description;
}

// A shell whose engine the test keeps a hand on, run with `act` in its
// set-up; the loop ends once `act` and what it posted have run.
class Win32ShellTest : public ::testing::Test {
protected:
    Win32ShellTest() {
        auto owned = std::make_unique<TestEngine>();
        engine = owned.get();
        shell = std::make_unique<Win32Shell>(std::move(owned));
    }

    int run(const std::function<void()>& act, std::function<bool(const std::string&)> close_requested = {}) {
        RunHooks hooks;
        hooks.setup = [&] {
            act();
            shell->run_on_main_thread([&] { (void)shell->request_exit(0); });
        };
        hooks.close_requested = std::move(close_requested);
        const auto ran = shell->run(std::move(hooks));
        EXPECT_TRUE(ran.has_value());
        return ran ? *ran : -1;
    }

    // Runs the messages that are waiting, the posted first load included.
    static void pump() {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    TestWebView& view(const std::string& label) {
        TestWebView* found = engine->view_in(shell->native_handle(label));
        EXPECT_NE(found, nullptr) << label;
        return *found;
    }

    TestEngine* engine = nullptr;
    std::unique_ptr<Win32Shell> shell;
};

// The cases that measure real windows.
class Win32ShellSizes : public Win32ShellTest {};

SIZE client_size(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

SIZE window_size(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

TEST(WindowStyles, FramelessMainWindowAndCard) {
    const struct {
        const char* name;
        WindowSpec description;
        DWORD style;
        DWORD ex_style;
    } cases[] = {
        {"main", main_window_description(), WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, 0},
        {"card", card_description(), WS_POPUP, WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE},
        {"framed", WindowSpec{}, WS_OVERLAPPEDWINDOW, 0},
    };
    for (const auto& c : cases) {
        const WindowStyles styles = window_styles(c.description);
        EXPECT_EQ(styles.style, c.style) << c.name;
        EXPECT_EQ(styles.ex_style, c.ex_style) << c.name;
    }
}

TEST(WindowGeometry, LogicalPixelsAtOneHundredAndOneHundredFiftyPercent) {
    const struct {
        double logical;
        UINT dpi;
        int physical;
    } cases[] = {
        {1120, 96, 1120}, {820, 96, 820},  {1120, 144, 1680}, {820, 144, 1230},  {420, 144, 630},
        {150, 144, 225},  {380, 144, 570}, {560, 144, 840},   {1492, 144, 2238}, {868, 144, 1302},
        {0.4, 96, 0},     {0.5, 144, 1},   {1, 120, 1},       {3, 120, 4},
    };
    for (const auto& c : cases) EXPECT_EQ(to_physical(c.logical, c.dpi), c.physical) << c.logical << " at " << c.dpi;
}

TEST(WindowGeometry, WindowSizeIsTheInnerSizeAndTheFrameAtEachDpi) {
    for (const UINT dpi : {96u, 144u}) {
        const int frame = frame_thickness(dpi);
        EXPECT_GT(frame, 0);
        const SIZE main = window_size_for(window_styles(main_window_description()), {1120, 820}, dpi);
        EXPECT_EQ(main.cx, to_physical(1120, dpi) + 2 * frame) << dpi;
        EXPECT_EQ(main.cy, to_physical(820, dpi) + 2 * frame) << dpi;
        const SIZE card = window_size_for(window_styles(card_description()), {420, 150}, dpi);
        EXPECT_EQ(card.cx, to_physical(420, dpi)) << dpi;
        EXPECT_EQ(card.cy, to_physical(150, dpi)) << dpi;
    }
    EXPECT_GT(frame_thickness(144), frame_thickness(96));
}

TEST(WindowGeometry, CentringAndTheCardsFallbackPosition) {
    EXPECT_EQ(centred({1000, 800}, {0, 0, 1920, 1080}).x, 460);
    EXPECT_EQ(centred({1000, 800}, {0, 0, 1920, 1080}).y, 140);
    EXPECT_EQ(centred({100, 100}, {-1920, 0, 0, 1200}).x, -1010);
    // No monitor known: the logical position is taken as it stands.
    EXPECT_EQ(physical_position({1000, 620}, std::nullopt).x, 1000);
    EXPECT_EQ(physical_position({1000, 620}, std::nullopt).y, 620);
    EXPECT_EQ(physical_position({1492, 868}, 144).x, 2238);
    EXPECT_EQ(physical_position({1492, 868}, 144).y, 1302);
}

TEST(WindowGeometry, HitTestOfEdgesAndCorners) {
    const SIZE size{400, 300};
    constexpr int border = 8;
    const struct {
        POINT point;
        LRESULT hit;
    } cases[] = {
        {{0, 0}, HTTOPLEFT},         {{200, 0}, HTTOP},        {{399, 0}, HTTOPRIGHT}, {{0, 150}, HTLEFT},
        {{399, 150}, HTRIGHT},       {{0, 299}, HTBOTTOMLEFT}, {{200, 299}, HTBOTTOM}, {{399, 299}, HTBOTTOMRIGHT},
        {{200, 150}, HTCLIENT},      {{8, 8}, HTCLIENT},       {{7, 150}, HTLEFT},     {{392, 150}, HTRIGHT},
        {{15, 3}, HTTOPLEFT},        {{3, 15}, HTTOPLEFT},     {{16, 3}, HTTOP},       {{384, 3}, HTTOPRIGHT},
        {{396, 290}, HTBOTTOMRIGHT}, {{3, 284}, HTBOTTOMLEFT}, {{400, 0}, HTNOWHERE},  {{-1, 5}, HTNOWHERE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_hit_test(c.point, size, border), c.hit) << c.point.x << "," << c.point.y;
}

TEST_F(Win32ShellSizes, MainWindowIsFramelessSizedCentredAndResizableFromItsEdges) {
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        HWND window = shell->native_handle("main");
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & (WS_CAPTION | WS_THICKFRAME | WS_POPUP),
                  static_cast<DWORD>(WS_POPUP | WS_THICKFRAME));
        const UINT dpi = GetDpiForWindow(window);
        const int frame = frame_thickness(dpi);
        // The web view gets exactly the inner size; above it, the top band.
        const RECT bounds = view("main").bounds();
        EXPECT_EQ(bounds.right - bounds.left, to_physical(1120, dpi));
        EXPECT_EQ(bounds.bottom - bounds.top, to_physical(820, dpi));
        EXPECT_EQ(bounds.top, frame);
        EXPECT_EQ(client_size(window).cx, to_physical(1120, dpi));
        EXPECT_EQ(client_size(window).cy, to_physical(820, dpi) + frame);

        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
        RECT rect{};
        GetWindowRect(window, &rect);
        const POINT expected = centred(window_size(window), monitor.rcMonitor);
        EXPECT_EQ(rect.left, expected.x);
        EXPECT_EQ(rect.top, expected.y);

        // The smallest size a drag may make.
        MINMAXINFO limits{};
        SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, to_physical(380, dpi) + 2 * frame);
        EXPECT_EQ(limits.ptMinTrackSize.y, to_physical(560, dpi) + 2 * frame);

        // Edges and corners resize; inside is the page's.
        const auto hit = [&](int x, int y) {
            return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(rect.left + x, rect.top + y));
        };
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        EXPECT_EQ(hit(1, height / 2), HTLEFT);
        EXPECT_EQ(hit(width - 2, height / 2), HTRIGHT);
        EXPECT_EQ(hit(width / 2, 1), HTTOP);
        EXPECT_EQ(hit(width / 2, height - 2), HTBOTTOM);
        EXPECT_EQ(hit(1, 1), HTTOPLEFT);
        EXPECT_EQ(hit(width - 2, height - 2), HTBOTTOMRIGHT);
        EXPECT_EQ(hit(width / 2, height / 2), HTCLIENT);

        // Maximised, the band goes and nothing resizes.
        ASSERT_TRUE(shell->maximise("main").has_value());
        EXPECT_TRUE(*shell->is_maximised("main"));
        EXPECT_EQ(view("main").bounds().top, 0);
        GetWindowRect(window, &rect);
        EXPECT_EQ(hit(frame + 1, frame + 1), HTCLIENT);
    });
}

TEST_F(Win32ShellSizes, CardIsATopmostToolWindowPlacedByItsPositionThatNeverTakesTheFocus) {
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        ASSERT_TRUE(shell->focus("main").has_value());
        pump();

        ASSERT_TRUE(shell->create_window(card_description()).has_value());
        HWND card = shell->native_handle("notif-0");
        ASSERT_NE(card, nullptr);
        pump();
        EXPECT_TRUE(IsWindowVisible(card));
        const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(card, GWL_EXSTYLE));
        EXPECT_EQ(ex_style & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE),
                  static_cast<DWORD>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE));
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(card, GWL_STYLE)) & (WS_CAPTION | WS_THICKFRAME), 0u);
        // Placed and sized by the primary monitor's DPI, the one the
        // position was worked out on.
        const UINT dpi = primary_monitor_dpi().value_or(96);
        RECT rect{};
        GetWindowRect(card, &rect);
        EXPECT_EQ(rect.left, to_physical(1492, dpi));
        EXPECT_EQ(rect.top, to_physical(868, dpi));
        EXPECT_EQ(rect.right - rect.left, to_physical(420, dpi));
        EXPECT_EQ(rect.bottom - rect.top, to_physical(150, dpi));
        EXPECT_EQ(view("notif-0").bounds().top, 0);
        // Showing it took the focus from nobody. (Other tests' windows come
        // and go on the same display, so whichever window has the focus now
        // is not asked; only that the card is not it.)
        EXPECT_NE(GetForegroundWindow(), card);
        EXPECT_NE(GetActiveWindow(), card);
        EXPECT_NE(GetFocus(), view("notif-0").child());
        EXPECT_EQ(SendMessageW(card, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(card), 0), MA_NOACTIVATE);
        // A card has no menu of the engine's and no background of its own.
        EXPECT_FALSE(view("notif-0").settings().context_menu);
        EXPECT_TRUE(view("notif-0").settings().transparent);
        EXPECT_TRUE(view("main").settings().context_menu);
        EXPECT_FALSE(view("main").settings().transparent);
    });
}

TEST_F(Win32ShellTest, PrimaryMonitorIsTheOneHoldingTheOriginWithItsScale) {
    run([&] {
        const auto monitor = shell->primary_monitor();
        ASSERT_TRUE(monitor.has_value());
        MONITORINFO info{};
        info.cbSize = sizeof info;
        GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL), &info);
        EXPECT_EQ(monitor->rect.x, info.rcMonitor.left);
        EXPECT_EQ(monitor->rect.width, info.rcMonitor.right - info.rcMonitor.left);
        EXPECT_DOUBLE_EQ(monitor->scale_factor, primary_monitor_dpi().value_or(96) / 96.0);
        EXPECT_FALSE(monitor->work_area.has_value());
    });
}

// The close request decides: the program's rule hides the main window and
// cancels; a card's close goes through and the card is gone.
TEST_F(Win32ShellTest, CloseRequestsHideTheMainWindowAndCloseACard) {
    std::vector<std::string> requests;
    run(
        [&] {
            ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
            ASSERT_TRUE(shell->create_window(card_description()).has_value());
            HWND main = shell->native_handle("main");
            SendMessageW(main, WM_CLOSE, 0, 0);
            SendMessageW(shell->native_handle("notif-0"), WM_CLOSE, 0, 0);
            EXPECT_TRUE(shell->has_window("main"));
            EXPECT_FALSE(IsWindowVisible(main));
            EXPECT_FALSE(shell->has_window("notif-0"));
            EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"main"});
        },
        [&](const std::string& label) {
            requests.push_back(label);
            if (label != "main") return false;
            (void)shell->hide(label);
            return true;
        });
    EXPECT_EQ(requests, (std::vector<std::string>{"main", "notif-0"}));
}

TEST_F(Win32ShellTest, FirstLoadAndReloadGoThroughTheNavigationHook) {
    std::vector<std::string> offered;
    run([&] {
        WindowSpec description = main_window_description();
        description.navigation_hook = [&](const std::string& url) {
            offered.push_back(url);
            return true;
        };
        ASSERT_TRUE(shell->create_window(std::move(description)).has_value());
        EXPECT_EQ(shell->current_url("main"), "");  // the view loads on a later turn
        pump();
        EXPECT_EQ(shell->current_url("main"), "https://tasks.example/task");
        ASSERT_TRUE(view("main").top_navigation("https://tasks.example/other"));
        ASSERT_TRUE(shell->reload("main").has_value());
        EXPECT_EQ(shell->current_url("main"), "https://tasks.example/task");
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"https://tasks.example/task", "https://tasks.example/other",
                                                 "https://tasks.example/task"}));
}

// A command runs from the top document's own message, whichever way round
// the engine delivers it and the navigation it cancelled; a navigation to a
// command address that the engine reports never runs one.
TEST_F(Win32ShellTest, CommandsRunOnlyFromTheTopDocumentsOwnMessagesInEitherOrder) {
    std::vector<std::string> offered;
    std::vector<std::pair<std::string, std::string>> ran;
    run([&] {
        WindowSpec description = main_window_description();
        description.navigation_hook = [&](const std::string& url) {
            offered.push_back(url);
            return true;
        };
        description.command_markers = {"__nb_"};
        description.page_command = [&](const std::string& sender, const std::string& url) {
            ran.emplace_back(sender, url);
        };
        ASSERT_TRUE(shell->create_window(std::move(description)).has_value());
        pump();
        auto& page = view("main");
        const std::string source = "https://tasks.example/task";
        // Reported by the engine (a frame forced it on the top, the script
        // missed it): cancelled, nothing runs.
        EXPECT_FALSE(page.top_navigation("https://tasks.example/__nb_a"));
        // The message first, then the navigation it cancelled: runs once.
        page.message(source, source + "\nhttps://tasks.example/__nb_b");
        EXPECT_FALSE(page.top_navigation("https://tasks.example/__nb_b"));
        // The other way round: the same.
        EXPECT_FALSE(page.top_navigation("https://tasks.example/__nb_c"));
        page.message(source, source + "\nhttps://tasks.example/__nb_c");
        // A redirect hop never carries a command.
        EXPECT_FALSE(page.top_navigation("https://tasks.example/__nb_d", true));
        // A message naming another document than the engine's sender, one
        // for an address without a marker, and words that are no message.
        page.message(source, "https://tasks.example/other\nhttps://tasks.example/__nb_e");
        page.message(source, source + "\nhttps://tasks.example/plain");
        page.message(source, "https://tasks.example/__nb_f");
        // Frames never navigate to command addresses; to others they may.
        EXPECT_FALSE(page.frame_navigation("https://tasks.example/__nb_g"));
        EXPECT_TRUE(page.frame_navigation("https://elsewhere.example/"));
        // A new window is refused; its address reaches the hook unless it is
        // a command address.
        page.new_window("https://elsewhere.example/help");
        page.new_window("https://tasks.example/__nb_h");
        // The shell's script runs first in every top document.
        ASSERT_FALSE(page.settings().startup_scripts.empty());
        EXPECT_EQ(page.settings().startup_scripts.front(), page_command_script({"__nb_"}));
    });
    EXPECT_EQ(offered, (std::vector<std::string>{"https://tasks.example/task", "https://elsewhere.example/help"}));
    EXPECT_EQ(ran, (std::vector<std::pair<std::string, std::string>>{
                       {"https://tasks.example/task", "https://tasks.example/__nb_b"},
                       {"https://tasks.example/task", "https://tasks.example/__nb_c"}}));
}

TEST_F(Win32ShellTest, OnlyPagesOfTheDragOriginToggleMaximisation) {
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        WindowSpec other = main_window_description();
        other.label = "other";
        other.drag_region_origin.clear();
        ASSERT_TRUE(shell->create_window(std::move(other)).has_value());
        pump();
        const struct {
            const char* label;
            const char* shown;
            const char* source;
            bool toggles;
        } cases[] = {
            {"main", "https://tasks.example/task", "https://tasks.example/task", true},
            {"main", "https://elsewhere.example/", "https://elsewhere.example/", false},
            {"main", "https://tasks.example/task", "https://elsewhere.example/", false},
            {"main", "http://tasks.example/task", "http://tasks.example/task", false},
            {"other", "https://tasks.example/task", "https://tasks.example/task", false},
        };
        for (const auto& c : cases) {
            auto& page = view(c.label);
            ASSERT_TRUE(page.top_navigation(c.shown));
            ASSERT_TRUE(shell->unmaximise(c.label).has_value());
            page.message(c.source, "drag-region:toggle");
            EXPECT_EQ(*shell->is_maximised(c.label), c.toggles) << c.label << " " << c.shown << " " << c.source;
            if (c.toggles) {
                page.message(c.source, "drag-region:toggle");
                EXPECT_FALSE(*shell->is_maximised(c.label));
            }
        }
        // The startup script list carries the drag script only where a page may drag.
        EXPECT_EQ(view("main").settings().startup_scripts.size(), 1u);
        EXPECT_TRUE(view("other").settings().startup_scripts.empty());
    });
}

TEST_F(Win32ShellTest, ReloadKeysLoadTheWindowsAddressAndCtrlQEndsTheLoop) {
    const int code = [&] {
        RunHooks hooks;
        hooks.setup = [&] {
            ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
            pump();
            auto& page = view("main");
            ASSERT_TRUE(page.top_navigation("https://tasks.example/elsewhere"));
            EXPECT_TRUE(page.key(VK_F5, false));
            EXPECT_EQ(shell->current_url("main"), "https://tasks.example/task");
            ASSERT_TRUE(page.top_navigation("https://tasks.example/elsewhere"));
            EXPECT_TRUE(page.key('R', true));
            EXPECT_EQ(shell->current_url("main"), "https://tasks.example/task");
            EXPECT_FALSE(page.key('R', false));
            EXPECT_FALSE(page.key('Q', false));
            EXPECT_TRUE(page.key('Q', true));  // ends the loop with 0
        };
        const auto ran = shell->run(std::move(hooks));
        return ran ? *ran : -1;
    }();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(shell->window_labels().empty());
}

TEST_F(Win32ShellTest, AWindowTheEngineRefusesOrAScriptWithANulIsNotMade) {
    run([&] {
        WindowSpec nul = main_window_description();
        nul.startup_script = std::string("a\0b", 3);
        const auto refused = shell->create_window(std::move(nul));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "the start-up script holds a NUL byte");
        engine->refuse_views();
        EXPECT_FALSE(shell->create_window(main_window_description()).has_value());
        EXPECT_FALSE(shell->has_window("main"));
        // No window of the shell's class was left behind on this thread.
        int windows = 0;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM count) -> BOOL {
                wchar_t name[32] = {};
                GetClassNameW(window, name, 32);
                if (std::wstring_view(name) == L"NimbraWindow") ++*reinterpret_cast<int*>(count);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&windows));
        EXPECT_EQ(windows, 0);
    });
}

// Runs the loop's messages until `done` holds, at most `wait`.
template <class Condition>
bool pump_until(Condition done, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!done() && std::chrono::steady_clock::now() < until) {
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return done();
}

TEST_F(Win32ShellTest, AnUnreachablePageShowsTheOfflineNoticeUntilARetryLoadsIt) {
    run([&] {
        WindowSpec description = main_window_description();
        description.offline_notice = true;
        ASSERT_TRUE(shell->create_window(std::move(description)).has_value());
        WindowSpec plain = main_window_description();
        plain.label = "plain";
        ASSERT_TRUE(shell->create_window(std::move(plain)).has_value());
        pump();
        auto& page = view("main");
        const std::string url = "https://tasks.example/task";

        // Stopped on purpose, or an answer of the server: no notice.
        page.failed_load(url, LoadFailure::cancelled);
        page.failed_load(url, LoadFailure::blocked);
        EXPECT_TRUE(page.pages_shown().empty());
        // Cannot be reached: the notice, the program's own page.
        page.failed_load(url, LoadFailure::connection);
        ASSERT_EQ(page.pages_shown().size(), 1u);
        EXPECT_EQ(page.pages_shown().front(), offline_notice_html());
        EXPECT_NE(offline_notice_html().find("data-nimbra-drag-region"), std::string::npos);
        EXPECT_EQ(shell->current_url("main"), "about:blank");
        // The notice may drag the frameless window.
        page.message("about:blank", "drag-region:toggle");
        EXPECT_TRUE(*shell->is_maximised("main"));
        page.message("about:blank", "drag-region:toggle");
        EXPECT_FALSE(*shell->is_maximised("main"));

        // Its timer loads the page again, which shows: the notice goes.
        const std::size_t loads_before = page.loads().size();
        ASSERT_TRUE(pump_until([&] { return page.loads().size() > loads_before; }, 10s)) << "no retry";
        EXPECT_EQ(page.loads().back(), url);
        EXPECT_EQ(shell->current_url("main"), url);
        page.message("about:blank", "drag-region:toggle");
        EXPECT_FALSE(*shell->is_maximised("main"));
        // No timer is left: nothing loads again.
        const std::size_t loads_after = page.loads().size();
        EXPECT_FALSE(pump_until([&] { return page.loads().size() > loads_after; }, 3s));
        EXPECT_EQ(page.pages_shown().size(), 1u);

        // Every kind of unreachable page, and none in a window without the notice.
        for (const auto failure : {LoadFailure::name_resolution, LoadFailure::tls, LoadFailure::timed_out}) {
            const std::size_t shown = page.pages_shown().size();
            page.failed_load(url, failure);
            EXPECT_EQ(page.pages_shown().size(), shown + 1);
            ASSERT_TRUE(page.top_navigation(url));
        }
        view("plain").failed_load(url, LoadFailure::connection);
        EXPECT_TRUE(view("plain").pages_shown().empty());
    });
}

TEST_F(Win32ShellTest, EvaluatedScriptsReachTheView) {
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        ASSERT_TRUE(shell->evaluate_script("main", "void 1").has_value());
        std::thread([&] { (void)shell->evaluate_script("main", "void 2"); }).join();
        pump();
        EXPECT_EQ(view("main").evaluated(), (std::vector<std::string>{"void 1", "void 2"}));
    });
}

TEST(Win32ShellServices, InstallersAndTheRoamingFolder) {
    Win32Shell shell(std::make_unique<TestEngine>());
    EXPECT_TRUE(shell.can_start_installers());
    const auto folder = shell.roaming_data_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_TRUE(std::filesystem::is_directory(*folder));
    EXPECT_FALSE(shell.open_in_browser("file:///C:/windows/system32/cmd.exe").has_value());
}

}  // namespace
}  // namespace win32
}  // namespace nimbra::platform
