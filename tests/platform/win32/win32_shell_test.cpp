// The Win32 window shell under Wine, with the test engine: the shell
// contract, and what the Win32 backend decides itself (styles, sizes,
// placement, hit testing, navigation rules, drag regions, keys).
#include <gtest/gtest.h>

#include <dwmapi.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

#include "platform/shell_contract.hpp"
#include "platform/win32/engine/test_engine.hpp"
#include "platform/win32/message_pump.hpp"
#include "platform/win32/shell/drag_region.hpp"
#include "platform/win32/shell/native_window.hpp"
#include "platform/win32/shell/offline_notice.hpp"
#include "platform/win32/shell/page_navigation.hpp"
#include "platform/win32/shell/screen_areas.hpp"
#include "platform/win32/shell/win32_shell.hpp"
#include "platform/win32/shell/window_geometry.hpp"
#include "platform/win32/shell/window_keys.hpp"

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
using testing::pump_until;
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

// The main window (1120 x 820 logical and its frame) on the screens of
// common laptops, each with its task bar at the bottom: centred on the work
// area where it fits, cut to it where it does not, never above or left of it.
TEST(WindowGeometry, TheMainWindowIsFittedIntoTheWorkAreaOfCommonScreens) {
    const struct {
        const char* screen;
        UINT dpi;
        RECT work_area;  // the monitor less its task bar
    } cases[] = {
        {"1366 x 768 at 100 %", 96, {0, 0, 1366, 728}},
        {"1920 x 1080 at 150 %", 144, {0, 0, 1920, 1020}},
        {"1280 x 800 at 125 %", 120, {0, 0, 1280, 750}},
        {"2880 x 1620 at 150 %, bar on top", 144, {0, 60, 2880, 1620}},
        {"1920 x 1080 at 100 %, right of the primary", 96, {1920, 0, 3840, 1040}},
    };
    for (const auto& c : cases) {
        const int frame = frame_thickness(c.dpi);
        const SIZE wanted{to_physical(1120, c.dpi) + 2 * frame, to_physical(820, c.dpi) + 2 * frame};
        const LONG area_width = c.work_area.right - c.work_area.left;
        const LONG area_height = c.work_area.bottom - c.work_area.top;
        const Placement placed = fitted_centred(wanted, c.work_area);
        EXPECT_EQ(placed.size.cx, std::min(wanted.cx, area_width)) << c.screen;
        EXPECT_EQ(placed.size.cy, std::min(wanted.cy, area_height)) << c.screen;
        EXPECT_EQ(placed.origin.x, c.work_area.left + (area_width - placed.size.cx) / 2) << c.screen;
        EXPECT_EQ(placed.origin.y, c.work_area.top + (area_height - placed.size.cy) / 2) << c.screen;
        EXPECT_GE(placed.origin.x, c.work_area.left) << c.screen;
        EXPECT_GE(placed.origin.y, c.work_area.top) << c.screen;
        EXPECT_LE(placed.origin.x + placed.size.cx, c.work_area.right) << c.screen;
        EXPECT_LE(placed.origin.y + placed.size.cy, c.work_area.bottom) << c.screen;
    }
    // The three screens by number: the top edge is the work area's.
    EXPECT_EQ(fitted_centred({1136, 836}, {0, 0, 1366, 728}).origin.y, 0);
    EXPECT_EQ(fitted_centred({1136, 836}, {0, 0, 1366, 728}).origin.x, 115);
    EXPECT_EQ(fitted_centred({1704, 1254}, {0, 0, 1920, 1020}).origin.y, 0);
    EXPECT_EQ(fitted_centred({1704, 1254}, {0, 0, 1920, 1020}).size.cy, 1020);
    EXPECT_EQ(fitted_centred({1420, 1045}, {0, 0, 1280, 750}).origin.x, 0);
    EXPECT_EQ(fitted_centred({1420, 1045}, {0, 0, 1280, 750}).size.cx, 1280);
    EXPECT_EQ(fitted_centred({1000, 800}, {0, 0, 1920, 1040}).origin.y, 120);
}

TEST(WindowGeometry, TheMinimumGivesWayToASmallerScreenAndMaximisedFillsTheWorkArea) {
    const struct {
        SIZE least;
        RECT area;
        SIZE expected;
    } minimums[] = {
        {{396, 576}, {0, 0, 1366, 728}, {396, 576}},
        {{396, 576}, {0, 0, 800, 500}, {396, 500}},
        {{396, 576}, {100, 0, 400, 400}, {300, 400}},
    };
    for (const auto& c : minimums) {
        EXPECT_EQ(least_size_within(c.least, c.area).cx, c.expected.cx);
        EXPECT_EQ(least_size_within(c.least, c.area).cy, c.expected.cy);
    }
    const RECT work{0, 0, 1920, 1040};
    const struct {
        const char* name;
        RECT work_area;
        ScreenEdges auto_hide;
        RECT client;
        RECT window;  // with a frame of 8
    } maximised[] = {
        {"task bar at the bottom", work, {}, {0, 0, 1920, 1040}, {-8, -8, 1928, 1048}},
        {"auto-hide bar at the bottom", {0, 0, 1920, 1080}, {.bottom = true}, {0, 0, 1920, 1078}, {-8, -8, 1928, 1078}},
        {"auto-hide bar on the left", {0, 0, 1920, 1080}, {.left = true}, {2, 0, 1920, 1080}, {2, -8, 1928, 1088}},
        {"auto-hide bar on top", {0, 0, 1920, 1080}, {.top = true}, {0, 2, 1920, 1080}, {-8, 2, 1928, 1088}},
        {"auto-hide bar on the right", {0, 0, 1920, 1080}, {.right = true}, {0, 0, 1918, 1080}, {-8, -8, 1918, 1088}},
    };
    for (const auto& c : maximised) {
        const RECT client = maximised_client(c.work_area, c.auto_hide);
        EXPECT_TRUE(EqualRect(&client, &c.client)) << c.name;
        const RECT window = maximised_window(client, c.auto_hide, 8);
        EXPECT_TRUE(EqualRect(&window, &c.window)) << c.name;
    }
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

        RECT rect{};
        GetWindowRect(window, &rect);
        const POINT expected = centred(window_size(window), work_area(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)));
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

// The primary display's work area, made smaller for a test as an
// application bar does, and put back.
class SmallerWorkArea {
public:
    explicit SmallerWorkArea(RECT area) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &before_, 0);
        SystemParametersInfoW(SPI_SETWORKAREA, 0, &area, 0);
    }
    ~SmallerWorkArea() { SystemParametersInfoW(SPI_SETWORKAREA, 0, &before_, 0); }
    SmallerWorkArea(const SmallerWorkArea&) = delete;
    SmallerWorkArea& operator=(const SmallerWorkArea&) = delete;

private:
    RECT before_{};
};

RECT client_on_screen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

// A laptop's screen with a task bar (the work area of a 1366 x 768 screen at
// 100 %, inside the test display): the window opens inside the work area,
// its top edge on the screen; maximised it fills the work area, not the
// monitor; its minimum size gives way to a screen smaller still.
TEST_F(Win32ShellSizes, OnASmallScreenTheMainWindowOpensAndMaximisesInsideTheWorkArea) {
    const RECT laptop{0, 0, 1366, 728};
    SmallerWorkArea area(laptop);
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        HWND window = shell->native_handle("main");
        ASSERT_NE(window, nullptr);
        RECT rect{};
        GetWindowRect(window, &rect);
        EXPECT_GE(rect.left, laptop.left);
        EXPECT_EQ(rect.top, laptop.top);
        EXPECT_LE(rect.right, laptop.right);
        EXPECT_EQ(rect.bottom, laptop.bottom);
        EXPECT_EQ(rect.left, (laptop.right - (rect.right - rect.left)) / 2);

        ASSERT_TRUE(shell->maximise("main").has_value());
        pump();
        const RECT client = client_on_screen(window);
        EXPECT_TRUE(EqualRect(&client, &laptop))
            << client.left << "," << client.top << "," << client.right << "," << client.bottom;
        const RECT bounds = view("main").bounds();
        EXPECT_EQ(bounds.right - bounds.left, laptop.right - laptop.left);
        EXPECT_EQ(bounds.bottom - bounds.top, laptop.bottom - laptop.top);
        ASSERT_TRUE(shell->unmaximise("main").has_value());
        pump();
        GetWindowRect(window, &rect);
        EXPECT_EQ(rect.top, laptop.top) << "restored elsewhere";
    });
    const RECT tiny{0, 0, 300, 400};
    SmallerWorkArea smaller(tiny);
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        MINMAXINFO limits{};
        SendMessageW(shell->native_handle("main"), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, 300);
        EXPECT_EQ(limits.ptMinTrackSize.y, 400);
    });
}

// The top band above the web view is drawn as the system's frame where the
// desktop composes, and in the window colour where it does not (Wine):
// never black. (A transparent card stays the desktop's to compose.)
TEST_F(Win32ShellSizes, TheTopBandIsNeverBlack) {
    run([&] {
        ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
        HWND window = shell->native_handle("main");
        const SIZE size = client_size(window);
        const int band = view("main").bounds().top;
        ASSERT_GT(band, 0);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, size.cx, size.cy);
        ReleaseDC(nullptr, screen);
        HGDIOBJ before = SelectObject(memory, bitmap);
        RECT all{0, 0, size.cx, size.cy};
        HBRUSH marker = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(memory, &all, marker);
        DeleteObject(marker);
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_ERASEBKGND | PRF_CLIENT);
        BOOL composed = FALSE;
        DwmIsCompositionEnabled(&composed);
        const COLORREF expected = composed ? RGB(0, 0, 0) : GetSysColor(COLOR_WINDOW);
        for (const POINT point : {POINT{size.cx / 2, 0}, POINT{1, band - 1}, POINT{size.cx - 2, band / 2}}) {
            const COLORREF pixel = GetPixel(memory, point.x, point.y);
            EXPECT_EQ(pixel, expected) << "at " << point.x << "," << point.y << ": " << std::hex << pixel;
            if (!composed) {
                EXPECT_NE(pixel, RGB(0, 0, 0));
            }
        }
        SelectObject(memory, before);
        DeleteObject(bitmap);
        DeleteDC(memory);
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
        const auto& main_scripts = view("main").settings().startup_scripts;
        EXPECT_EQ(std::count(main_scripts.begin(), main_scripts.end(), drag_region_script()), 1);
        const auto& other_scripts = view("other").settings().startup_scripts;
        EXPECT_EQ(std::count(other_scripts.begin(), other_scripts.end(), drag_region_script()), 0);
    });
}

KeyPress press(UINT key, bool control = false, bool alt = false, bool shift = false) {
    return {key, control, alt, shift};
}

// Ctrl without Alt (AltGr is both); F5 and Ctrl+R go to a page that reloads
// itself, else the window loads its start address; Ctrl+Q quits.
TEST(WindowKeys, WhatEachKeyDoes) {
    const KeyRules main{true, true};
    const struct {
        const char* name;
        KeyPress key;
        KeyRules rules;
        bool page_reloads_itself;
        KeyAction action;
    } cases[] = {
        {"F5 on the service page", press(VK_F5), main, true, KeyAction::to_page},
        {"Ctrl+R on the service page", press('R', true), main, true, KeyAction::to_page},
        {"Ctrl+Shift+R on the service page", press('R', true, false, true), main, true, KeyAction::to_page},
        {"F5 elsewhere", press(VK_F5), main, false, KeyAction::load_start_address},
        {"Shift+F5 elsewhere", press(VK_F5, false, false, true), main, false, KeyAction::load_start_address},
        {"Ctrl+R elsewhere", press('R', true), main, false, KeyAction::load_start_address},
        {"Ctrl+Shift+R elsewhere", press('R', true, false, true), main, false, KeyAction::load_start_address},
        {"AltGr+R elsewhere", press('R', true, true), main, false, KeyAction::to_page},
        {"R elsewhere", press('R'), main, false, KeyAction::to_page},
        {"Ctrl+Q", press('Q', true), main, true, KeyAction::quit},
        {"Ctrl+Q elsewhere", press('Q', true), main, false, KeyAction::quit},
        {"AltGr+Q", press('Q', true, true), main, true, KeyAction::to_page},
        {"Q", press('Q'), main, true, KeyAction::to_page},
        {"Alt+Q", press('Q', false, true), main, true, KeyAction::to_page},
        {"F5 in a window without the keys", press(VK_F5), {}, false, KeyAction::to_page},
        {"Ctrl+Q in a window without it", press('Q', true), {true, false}, false, KeyAction::to_page},
    };
    for (const auto& c : cases) EXPECT_EQ(key_action(c.key, c.rules, c.page_reloads_itself), c.action) << c.name;
}

// The page plays a document of the service origin whose start-up scripts
// ran (they post their message): its keys are its own, so it keeps its
// address. The offline notice, an engine error page, a page of another
// origin and a document whose scripts did not say so are left for the
// start address.
TEST_F(Win32ShellTest, ReloadKeysReachAServicePageAndElsewhereLoadTheStartAddress) {
    run([&] {
        WindowSpec description = main_window_description();
        description.offline_notice = true;
        ASSERT_TRUE(shell->create_window(std::move(description)).has_value());
        pump();
        auto& page = view("main");
        const auto& scripts = page.settings().startup_scripts;
        ASSERT_FALSE(scripts.empty());
        EXPECT_EQ(scripts.back(), startup_scripts_ran_script());
        const std::string deep = "https://tasks.example/task#/habits/42";
        const auto at_service_page = [&] {
            ASSERT_TRUE(page.top_navigation(deep));
            page.message(deep, startup_scripts_ran_message);
        };

        EXPECT_FALSE(shell->startup_script_ran("main"));  // nothing said so yet
        at_service_page();
        // The tray's Reload asks the same question: the page reloads itself.
        EXPECT_TRUE(shell->startup_script_ran("main"));
        for (const KeyPress key : {press(VK_F5), press('R', true), press('R', true, false, true)}) {
            const std::size_t loads = page.loads().size();
            EXPECT_FALSE(page.key(key)) << key.virtual_key;
            EXPECT_EQ(page.loads().size(), loads);
            EXPECT_EQ(shell->current_url("main"), deep);
        }
        EXPECT_FALSE(page.key(press('R', true, true)));  // AltGr+R types
        EXPECT_EQ(shell->current_url("main"), deep);

        const struct {
            const char* name;
            std::function<void()> show;
        } elsewhere[] = {
            {"the offline notice", [&] { page.failed_load(deep, LoadFailure::connection); }},
            {"an engine error page", [&] { page.failed_load(deep, LoadFailure::other); }},
            {"a page whose scripts said nothing", [&] { ASSERT_TRUE(page.top_navigation(deep)); }},
            {"a page of another origin",
             [&] {
                 ASSERT_TRUE(page.top_navigation("https://elsewhere.example/"));
                 page.message("https://elsewhere.example/", startup_scripts_ran_message);
             }},
            {"a message from the document before",
             [&] {
                 ASSERT_TRUE(page.top_navigation("https://tasks.example/other"));
                 page.message(deep, startup_scripts_ran_message);
             }},
        };
        for (const auto& c : elsewhere) {
            for (const KeyPress key : {press(VK_F5), press('R', true)}) {
                at_service_page();
                c.show();
                EXPECT_FALSE(shell->startup_script_ran("main")) << c.name;
                EXPECT_TRUE(page.key(key)) << c.name;
                EXPECT_EQ(page.loads().back(), "https://tasks.example/task") << c.name;
                EXPECT_EQ(shell->current_url("main"), "https://tasks.example/task") << c.name;
            }
        }
    });
}

// Ctrl+Q asks the page first: a page whose user stays keeps the loop, one
// that lets go ends it.
TEST_F(Win32ShellTest, CtrlQEndsTheLoopOnceThePageLetsGoAndAltGrQDoesNot) {
    const int code = [&] {
        RunHooks hooks;
        hooks.setup = [&] {
            ASSERT_TRUE(shell->create_window(main_window_description()).has_value());
            pump();
            auto& page = view("main");
            EXPECT_FALSE(page.key(press('Q')));
            EXPECT_FALSE(page.key(press('Q', true, true)));  // AltGr+Q
            EXPECT_EQ(page.leave_questions(), 0);
            page.stay_when_asked(true);
            EXPECT_TRUE(page.key(press('Q', true)));
            pump();
            EXPECT_EQ(page.leave_questions(), 1);
            EXPECT_TRUE(shell->has_window("main")) << "ended although the user stayed";
            page.stay_when_asked(false);
            EXPECT_TRUE(page.key(press('Q', true)));  // ends the loop with 0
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

        // Its timer is armed; when it fires (here at once: the test does not
        // sit out the backoff) the page loads again and shows, and the
        // notice goes with its timer.
        HWND window = shell->native_handle("main");
        EXPECT_TRUE(KillTimer(window, OfflineNotice::timer_id)) << "no retry timer";
        const std::size_t loads_before = page.loads().size();
        SendMessageW(window, WM_TIMER, OfflineNotice::timer_id, 0);
        ASSERT_TRUE(pump_until([&] { return page.loads().size() > loads_before; }, 10s)) << "no retry";
        EXPECT_EQ(page.loads().back(), url);
        EXPECT_EQ(shell->current_url("main"), url);
        page.message("about:blank", "drag-region:toggle");
        EXPECT_FALSE(*shell->is_maximised("main"));
        EXPECT_FALSE(KillTimer(window, OfflineNotice::timer_id)) << "a timer is left";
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
