// The real nimbra.exe under Wine: with the WebView2 engine it finds no
// runtime, says so in a message box and ends with a non-zero status; with
// the tests' engine (nimbra-test-engine.exe, built from the same composition
// root) it runs to its main window, and a second start hands over to it.
// Both programs are copied beside this test, and each start takes the one
// instance mutex of the product, so these tests never run side by side
// (RESOURCE_LOCK).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32/recording_browser.hpp"
#include "main/windows/program_windows.hpp"
#include "support/read_file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nimbra::testing::read_file;
using nimbra::tests::beside_this_test;
using nimbra::tests::eventually;
using nimbra::tests::window_of;

struct Started {
    PROCESS_INFORMATION info{};
    ~Started() {
        if (info.hProcess != nullptr) {
            if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 10000);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
    // Its exit status, or nothing when it has not ended within `wait`.
    [[nodiscard]] std::optional<DWORD> exit_status(std::chrono::milliseconds wait) const {
        if (WaitForSingleObject(info.hProcess, static_cast<DWORD>(wait.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD status = 0;
        GetExitCodeProcess(info.hProcess, &status);
        return status;
    }
};

std::unique_ptr<Started> start(const fs::path& program, const std::wstring& arguments = L"",
                               const std::optional<fs::path>& folder = std::nullopt) {
    auto started = std::make_unique<Started>();
    std::wstring command = L"\"" + program.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    const bool made = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     folder ? folder->c_str() : nullptr, &startup, &started->info) != FALSE;
    EXPECT_TRUE(made) << "cannot start " << program.string();
    return started;
}

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length, nullptr, nullptr);
    return text;
}

// The box offers Microsoft's download page (Yes opens it in the browser,
// through the hand-off the page's links take) or closing (No); either way
// the start ends with a non-zero status and no window of Nimbra's own.
TEST(NimbraExe, WithoutTheWebView2RuntimeItSaysSoOffersTheDownloadPageAndEnds) {
    nimbra::platform::win32::RecordingBrowser browser;
    ASSERT_TRUE(browser.available()) << "this test needs Wine's browser hand-off";
    const struct {
        const char* name;
        int button;
        std::string opened;
    } cases[] = {
        {"Yes", IDYES, "https://developer.microsoft.com/microsoft-edge/webview2/#download-section\n"},
        {"No", IDNO, ""},
    };
    for (const auto& c : cases) {
        const std::string before = browser.received();
        const auto nimbra = start(beside_this_test(L"nimbra.exe"));
        HWND box = nullptr;
        ASSERT_TRUE(eventually([&] {
            return (box = window_of(nimbra->info.dwProcessId, L"#32770", L"Nimbra")) != nullptr;
        })) << "no message box titled Nimbra";
        // The box's text is its static control (id 0xFFFF).
        wchar_t text[1024] = {};
        GetDlgItemTextW(box, 0xFFFF, text, 1024);
        const std::string said = utf8(text);
        EXPECT_NE(said.find("Nimbra needs the Microsoft Edge WebView2 Runtime"), std::string::npos) << said;
        EXPECT_NE(said.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << said;
        EXPECT_NE(said.find("0x80070002"), std::string::npos) << said;
        EXPECT_NE(said.find("Open the download page in your browser now?"), std::string::npos) << said;
        EXPECT_NE(GetDlgItem(box, IDYES), nullptr) << "no button opens the download page";
        EXPECT_NE(GetDlgItem(box, IDNO), nullptr) << "no button closes the box";
        // Still waiting for the user: the process has not ended.
        EXPECT_EQ(nimbra->exit_status(0ms), std::nullopt);
        PostMessageW(box, WM_COMMAND, c.button, 0);
        const auto status = nimbra->exit_status(30s);
        ASSERT_TRUE(status.has_value()) << "nimbra.exe did not end once the box was closed";
        EXPECT_NE(*status, 0u) << c.name;
        // No window of Nimbra's own was ever made.
        EXPECT_EQ(window_of(nimbra->info.dwProcessId, L"NimbraWindow", L"Nimbra"), nullptr);
        if (!c.opened.empty()) {
            EXPECT_TRUE(eventually([&] { return browser.received() == before + c.opened; }, 30s))
                << c.name << ": the browser got " << browser.received();
        } else {
            EXPECT_EQ(browser.received(), before) << c.name;
        }
    }
}

class NimbraWithTestEngine : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = fs::path(temp) / ("nimbra-exe-test-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(folder / "elsewhere");
        report = folder / "engine-report.txt";
        // Inherited by the starts below.
        SetEnvironmentVariableW(L"NIMBRA_TEST_ENGINE_REPORT", report.c_str());
        SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--inherited-switch");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    fs::path report;
};

TEST_F(NimbraWithTestEngine, SetsTheBrowserArgumentsAndASecondStartHandsOverAndShowsTheMainWindow) {
    const fs::path program = beside_this_test(L"nimbra-test-engine.exe");
    const auto first = start(program);
    HWND main = nullptr;
    ASSERT_TRUE(eventually([&] { return (main = window_of(first->info.dwProcessId, L"NimbraWindow", L"Nimbra")); }))
        << "the first start showed no main window";
    // Found as soon as it exists, which may be a moment before it is shown.
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE; }));
    // What the engine found in its environment when it made its first view:
    // the program's value, the inherited one replaced.
    ASSERT_TRUE(eventually([&] { return fs::exists(report) && !read_file(report).empty(); }));
    EXPECT_EQ(read_file(report),
              "--disable-background-timer-throttling --disable-renderer-backgrounding "
              "--disable-backgrounding-occluded-windows");

    // As the close-to-hide rule leaves it: hidden, or minimised while no
    // tray icon shows.
    SendMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(main) || IsIconic(main); }));
    EXPECT_EQ(first->exit_status(0ms), std::nullopt) << "closing the main window ended the program";

    // A second start, from elsewhere and with arguments: it hands over,
    // ends with 0, and the running instance shows its main window.
    const auto second = start(program, L"--some thing", folder / "elsewhere");
    const auto status = second->exit_status(30s);
    ASSERT_TRUE(status.has_value()) << "the second start did not end";
    EXPECT_EQ(*status, 0u);
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) && !IsIconic(main); }, 10s));
    EXPECT_EQ(window_of(second->info.dwProcessId, L"NimbraWindow", L"Nimbra"), nullptr);
    EXPECT_EQ(first->exit_status(0ms), std::nullopt) << "the running instance ended";
}

// A holder of the instance mutex that has no message window yet (a slow
// start, the box of a missing runtime, or hung) is the running instance:
// the start ends with 0, as a hand-over does, at once rather than after a
// long wait, and never becomes a second instance.
TEST_F(NimbraWithTestEngine, AStartWhoseInstanceHasNoWindowYetEndsWithZeroAndNoWindow) {
    HANDLE held = CreateMutexW(nullptr, TRUE, L"net.brightmoor.task-sim");
    ASSERT_NE(held, nullptr);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another Nimbra runs in this prefix";
    const auto nimbra = start(beside_this_test(L"nimbra-test-engine.exe"));
    const auto status = nimbra->exit_status(60s);
    ReleaseMutex(held);
    CloseHandle(held);
    ASSERT_TRUE(status.has_value()) << "the start did not end";
    EXPECT_EQ(*status, 0u);
    EXPECT_FALSE(fs::exists(report)) << "it went on to make a web view";
}

// A set-up that fails (here: no main window) is said in a box, since a GUI
// program's standard error reaches no one, and the start ends with 1.
TEST_F(NimbraWithTestEngine, AFailedSetUpIsShownInABoxAndEndsWithOne) {
    SetEnvironmentVariableW(L"NIMBRA_TEST_ENGINE_REFUSE", L"1");
    const auto nimbra = start(beside_this_test(L"nimbra-test-engine.exe"));
    SetEnvironmentVariableW(L"NIMBRA_TEST_ENGINE_REFUSE", nullptr);
    HWND box = nullptr;
    ASSERT_TRUE(
        eventually([&] { return (box = window_of(nimbra->info.dwProcessId, L"#32770", L"Nimbra")) != nullptr; }));
    wchar_t text[1024] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 1024);
    EXPECT_NE(utf8(text).find("nimbra: set-up failed: failed to create the main window: the test engine refuses views"),
              std::string::npos)
        << utf8(text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    const auto status = nimbra->exit_status(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1u);
}

// Windows' display scale as Wine keeps it: read by each process as it
// starts. Set for one start, then put back.
class DisplayScale {
public:
    explicit DisplayScale(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key_, nullptr);
        DWORD size = sizeof before_;
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before_), &size) ==
               ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~DisplayScale() { restore(); }
    void restore() {
        if (key_ == nullptr) return;
        if (had_) {
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before_), sizeof before_);
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
        key_ = nullptr;
    }

private:
    HKEY key_ = nullptr;
    DWORD before_ = 0;
    bool had_ = false;
};

// The manifest makes the program DPI aware, and the shell sizes its
// windows in logical pixels: at 150 % the main window's inner area is
// 1680 x 1230 (the page's part), below the band the top edge resizes by,
// where the screen holds it.
TEST_F(NimbraWithTestEngine, AtOneHundredFiftyPercentTheMainWindowIsScaled) {
    DisplayScale scale(144);
    const auto nimbra = start(beside_this_test(L"nimbra-test-engine.exe"));
    ASSERT_TRUE(eventually([&] { return window_of(nimbra->info.dwProcessId, L"NimbraWindow", L"Nimbra") != nullptr; }));
    scale.restore();
    // What the program's window told its engine, in its own pixels: its DPI,
    // the view's size and its client size.
    const int band = GetSystemMetricsForDpi(SM_CYSIZEFRAME, 144) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, 144);
    // On a screen too small for it (a 1920 x 1080 test display), the window
    // is fitted into the work area, frame and all.
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const long width = std::min<long>(1680 + 2 * band, area.right - area.left) - 2 * band;
    const long height = std::min<long>(1230 + 2 * band, area.bottom - area.top) - 2 * band;
    const std::string expected = "144 " + std::to_string(width) + " " + std::to_string(height) + " " +
                                 std::to_string(width) + " " + std::to_string(height + band);
    const fs::path view = report.string() + ".view";
    EXPECT_TRUE(eventually([&] { return read_file(view) == expected; }, 10s))
        << "the program is not DPI aware, or Wine ignored the scale: " << read_file(view) << " (expected " << expected
        << ")";
}

}  // namespace
