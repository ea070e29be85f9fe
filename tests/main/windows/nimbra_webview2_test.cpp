// The real nimbra.exe, as it ships, with the WebView2 double beside it in
// place of Microsoft's WebView2Loader.dll: start-up, the page's commands,
// cards, page scripts, close-to-hide, a second start, the engine's faults
// and the exit, end to end under Wine. The test plays the service page
// through the double's pipe (NIMBRA_WEBVIEW2_DOUBLE_PIPE, read by the
// double only) and reads what the program asked of the engine; at the exit
// the double writes its verdict (NIMBRA_WEBVIEW2_DOUBLE_REPORT): no call on
// another thread, no object used after its last Release, none left
// referenced.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/win32/recording_browser.hpp"
#include "platform/win32/webview2_double/double_client.hpp"
#include "main/windows/program_windows.hpp"
#include "platform/win32/webview2_double/double_state.hpp"
#include "support/redirected_shell_folder.hpp"
#include "support/read_file.hpp"
#include "support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nimbra::testing::read_file;
using nimbra::tests::beside_this_test;
using nimbra::tests::eventually;
using nimbra::tests::window_of;
using nimbra::tests::webview2_double::Fields;
using nimbra::tests::webview2_double::misuses;
using nimbra::tests::webview2_double::parse_record;
using nimbra::tests::webview2_double::PipeDouble;

bool has_run_value() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    const bool found = RegQueryValueExW(key, L"Nimbra", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

// nimbra.exe beside the double, started with the pipe and the report named
// in its environment and its standard error in a file.
class NimbraWithDouble : public ::testing::Test {
protected:
    void SetUp() override {
        launch();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(eventually([&] { return !page.lines("document", 0).empty(); })) << "no first document";
        found_first_document();
    }

    // nimbra.exe started, with the double's start knobs (see the double's
    // NIMBRA_WEBVIEW2_DOUBLE_KNOBS) when given, and connected to the pipe.
    void launch(const std::wstring& knobs = L"") {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder = fs::path(temp) / ("nimbra-webview2-test-" + std::to_string(GetCurrentProcessId()));
        // Process ids come round again: nothing of an earlier run stays.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::create_directories(folder);
        report = folder / "double-report.txt";
        errors = folder / "stderr.txt";
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_PIPE", page.name().c_str());
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_REPORT", report.c_str());
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_KNOBS", knobs.empty() ? nullptr : knobs.c_str());
        start(nimbra_info);
        // Only the first start meets them.
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_KNOBS", nullptr);
        ASSERT_TRUE(page.wait_connected(30s)) << "nimbra.exe never loaded the double";
    }

    // The service addresses and the main window, from the first document.
    void found_first_document() {
        task_url = page.lines("navigate", 0).at(0).at(2);
        origin = task_url.substr(0, task_url.size() - std::string("/task").size());
        main = window_of(nimbra_info.dwProcessId, L"NimbraWindow", L"Nimbra");
        ASSERT_NE(main, nullptr);
    }

    void TearDown() override {
        if (nimbra_info.hProcess != nullptr) {
            if (WaitForSingleObject(nimbra_info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(nimbra_info.hProcess, 99);
            WaitForSingleObject(nimbra_info.hProcess, 10000);
            CloseHandle(nimbra_info.hProcess);
            CloseHandle(nimbra_info.hThread);
        }
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_PIPE", nullptr);
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_REPORT", nullptr);
        SetEnvironmentVariableW(L"NIMBRA_WEBVIEW2_DOUBLE_KNOBS", nullptr);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    void start(PROCESS_INFORMATION& info) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE error_file = CreateFileW(errors.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdError = error_file;
        startup.hStdOutput = error_file;
        const fs::path program = beside_this_test(L"with-webview2-double\\nimbra.exe");
        std::wstring command = L"\"" + program.wstring() + L"\"";
        const bool made = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                         &startup, &info) != FALSE;
        CloseHandle(error_file);
        ASSERT_TRUE(made) << "cannot start " << program.string();
    }

    // The page: its document, at task_url, does something.
    std::string message(const std::string& text, const std::string& source = "") {
        return page({"message", "0", source.empty() ? current(0) : source, text});
    }
    // The page asks for `command` (a path and query on the service origin),
    // as the shell's script posts it.
    void ask(const std::string& command) { message(current(0) + "\n" + origin + command); }
    std::string current(int view) { return page({"source", std::to_string(view)}); }
    std::vector<Fields> lines(const std::string& kind, int view = -1) { return page.lines(kind, view); }

    void restore_main() {
        ShowWindow(main, SW_RESTORE);
        ShowWindow(main, SW_SHOW);
        ASSERT_TRUE(eventually([&] { return IsWindowVisible(main) && !IsIconic(main) && !IsZoomed(main); }));
    }

    // The Quit item of the tray's menu, as the menu sends it.
    void ask_to_quit() {
        HWND tray = window_of(nimbra_info.dwProcessId, L"Nimbra tray", nullptr);
        ASSERT_NE(tray, nullptr);
        PostMessageW(tray, WM_COMMAND, MAKEWPARAM(6, 0), 0);
    }
    void quit() {
        ask_to_quit();
        ASSERT_EQ(WaitForSingleObject(nimbra_info.hProcess, 30000), WAIT_OBJECT_0) << "Quit did not end nimbra.exe";
        DWORD status = 99;
        GetExitCodeProcess(nimbra_info.hProcess, &status);
        EXPECT_EQ(status, 0u);
    }

    // The double's last word, written as the process ended.
    void expect_clean_report() {
        const std::string text = read_file(report);
        ASSERT_NE(text.find("\nend\n"), std::string::npos) << "the double wrote no report";
        for (const auto& misuse : misuses(parse_record(text)))
            ADD_FAILURE() << misuse << "; the program said: " << read_file(errors);
    }

    PipeDouble page;
    PROCESS_INFORMATION nimbra_info{};
    fs::path folder;
    fs::path report;
    fs::path errors;
    std::string task_url;
    std::string origin;
    HWND main = nullptr;
};

// The scripts in the first document, which is the task page; the browser's
// arguments and profile folder; the main window's view set up.
TEST_F(NimbraWithDouble, StartsOnTheTaskPageWithEveryStartUpScriptInItsFirstDocument) {
    const auto documents = lines("document", 0);
    EXPECT_EQ(documents[0][3], task_url);
    std::string added;
    bool startup_script = false;
    for (const auto& line : lines("script_added", 0)) {
        added += (added.empty() ? "" : ",") + line[2];
        startup_script = startup_script || (line[3].find("window.__NIMBRA_DESKTOP__=true;") != std::string::npos &&
                                            line[3].find("brightmoor-todo-device-id") != std::string::npos);
    }
    EXPECT_TRUE(startup_script) << "the start-up script was never added";
    EXPECT_EQ(lines("script_added", 0).size(), 5u)
        << "the command, drag-region, start-up, scripts-ran and zoom-keys scripts";
    EXPECT_EQ(documents[0].size() > 4 ? documents[0][4] : "", added) << "the first document lacks scripts";
    const auto environment = lines("environment");
    ASSERT_EQ(environment.size(), 1u);
    EXPECT_EQ(environment[0][2],
              "--disable-background-timer-throttling --disable-renderer-backgrounding "
              "--disable-backgrounding-occluded-windows");
    EXPECT_NE(environment[0][1].find("net.brightmoor.task\\WebView2"), std::string::npos) << environment[0][1];
    EXPECT_FALSE(lines("bounds", 0).empty());
    quit();
    expect_clean_report();
}

// nimbra.exe with a Downloads folder of the test's own (the prefix's is a
// link to the real home). Only this test redirects it, and no other test
// reads it.
class NimbraDownloads : public NimbraWithDouble {
protected:
    void SetUp() override {
        ASSERT_TRUE(redirected.set());
        NimbraWithDouble::SetUp();
    }

    // A download the runtime would save as `name` in the prefix's folder;
    // the path nimbra.exe chose, or nothing (and a failure) when it is not
    // in the test's Downloads folder: then the test stops before the double
    // writes anything.
    std::optional<std::pair<std::string, fs::path>> download(const std::string& name, const std::string& content) {
        const std::string id =
            page({"download", "0", origin + "/files/" + name, "C:\\users\\root\\Downloads\\" + name, content});
        for (const auto& line : lines("download_starting", 0)) {
            if (line[2] != id) continue;
            const fs::path file(nimbra::tests::webview2_double::wide(line[4]));
            EXPECT_EQ(line[5], "1") << "the runtime's flyout is not hidden";
            std::error_code error;
            if (!fs::equivalent(file.parent_path(), downloads.path(), error)) {
                ADD_FAILURE() << "saved outside the Downloads folder: " << line[4];
                return std::nullopt;
            }
            return std::make_pair(id, file);
        }
        ADD_FAILURE() << "no download started: " << id;
        return std::nullopt;
    }

    nimbra::testing::TempFolder downloads;
    nimbra::testing::RedirectedShellFolder redirected{nimbra::testing::downloads_value, downloads.path()};
};

// Two downloads of one name into the user's Downloads folder, each told by
// the notice; the first file stays; a failed one says so; the program ends
// with every download operation released.
TEST_F(NimbraDownloads, GoToTheDownloadsFolderUnderAFreeNameAndTheUserIsTold) {
    const auto first = download("report.pdf", "first");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->second.filename(), "report.pdf");
    ASSERT_EQ(page({"download_state", "0", first->first, "completed"}), "ok");
    ASSERT_TRUE(eventually([&] {
        return window_of(nimbra_info.dwProcessId, L"NimbraDownloadNotice", L"Download complete") != nullptr;
    })) << "the user is not told";

    const auto second = download("report.pdf", "second");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->second.filename(), "report (1).pdf");
    ASSERT_EQ(page({"download_state", "0", second->first, "completed"}), "ok");
    EXPECT_EQ(read_file(first->second), "first");
    EXPECT_EQ(read_file(second->second), "second");

    const auto third = download("report.pdf", "");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->second.filename(), "report (2).pdf");
    // COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED
    ASSERT_EQ(page({"download_state", "0", third->first, "interrupted", "14"}), "ok");
    ASSERT_TRUE(eventually([&] {
        return window_of(nimbra_info.dwProcessId, L"NimbraDownloadNotice", L"Download failed") != nullptr;
    })) << "the failure is not told";
    quit();
    expect_clean_report();
}

// The start-up scripts' completions come late, one at a time: nimbra.exe
// navigates only once every one has run (the SDK: a script added on document
// creation is in place only then), and its first document has them all.
class NimbraWithLateStartUpScripts : public NimbraWithDouble {
protected:
    void SetUp() override {}  // the test starts nimbra.exe itself

    static constexpr std::size_t start_up_scripts = 5;
};

TEST_F(NimbraWithLateStartUpScripts, TheFirstNavigationComesOnlyOnceEveryScriptCompleted) {
    launch(L"hold_scripts=1");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(eventually([&] { return lines("script_added", 0).size() == start_up_scripts; }))
        << "the command, drag-region, zoom-key, start-up and scripts-ran scripts were not all added";
    for (std::size_t held = start_up_scripts; held > 0; --held) {
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(lines("navigate", 0).empty()) << "navigated with " << held << " script(s) not yet in place";
        ASSERT_EQ(page({"release", "scripts", "1"}), "ok");
        ASSERT_TRUE(eventually([&] { return lines("script_ready", 0).size() == start_up_scripts + 1 - held; }));
    }
    ASSERT_TRUE(eventually([&] { return !lines("document", 0).empty(); })) << "no first document";
    found_first_document();
    ASSERT_FALSE(HasFatalFailure());
    // In the record, every completion comes before the first navigation.
    std::size_t ready_before = 0;
    for (const auto& line : page.record()) {
        if (line.size() < 2 || line[1] != "0") continue;
        if (line[0] == "navigate") break;
        if (line[0] == "script_ready") ++ready_before;
    }
    EXPECT_EQ(ready_before, start_up_scripts);
    std::string added;
    bool startup_script = false;
    for (const auto& line : lines("script_added", 0)) {
        added += (added.empty() ? "" : ",") + line[2];
        startup_script = startup_script || line[3].find("window.__NIMBRA_DESKTOP__=true;") != std::string::npos;
    }
    EXPECT_TRUE(startup_script) << "the start-up script was never added";
    const auto first = lines("document", 0).at(0);
    EXPECT_EQ(first[3], task_url);
    EXPECT_EQ(first.size() > 4 ? first[4] : "", added) << "the first document lacks scripts";
    ASSERT_EQ(page({"knob", "hold_scripts", "0"}), "ok");
    quit();
    expect_clean_report();
}

// Every window command from the service page, with the message before and
// after the navigation it cancelled: each runs once, whatever the order.
TEST_F(NimbraWithDouble, WindowCommandsRunOnceInEitherOrder) {
    struct Case {
        const char* command;
        bool (*done)(HWND);
    };
    const Case cases[] = {
        {"/__nb_win_min", [](HWND w) { return IsIconic(w) != FALSE; }},
        {"/__nb_win_max", [](HWND w) { return IsZoomed(w) != FALSE; }},
        {"/__nb_win_close", [](HWND w) { return IsWindowVisible(w) == FALSE; }},
    };
    for (const bool message_first : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.command) + (message_first ? ", message first" : ", navigation first"));
            restore_main();
            if (message_first) ask(c.command);
            EXPECT_EQ(page({"starting", "0", origin + c.command}), "cancelled");
            if (!message_first) ask(c.command);
            EXPECT_TRUE(eventually([&] { return c.done(main); })) << "the command did not run";
        }
    }
    // A new document of the service that asks at once: its message may come
    // before its ContentLoading (the window still shows the old document)
    // or after; it runs either way.
    for (const bool message_early : {true, false}) {
        SCOPED_TRACE(message_early ? "message before the new document" : "message after the new document");
        restore_main();
        const std::string next = task_url + (message_early ? "?view=early" : "?view=late");
        ASSERT_EQ(page({"starting", "0", next}), "allowed");
        if (!message_early) {
            ASSERT_EQ(page({"commit", "0", next}), "ok");
        }
        message(next + "\n" + origin + "/__nb_win_min", next);
        if (message_early) {
            ASSERT_EQ(page({"commit", "0", next}), "ok");
        }
        EXPECT_TRUE(eventually([&] { return IsIconic(main) != FALSE; })) << "the command did not run";
    }
    // The maximise command twice: back to where it was.
    restore_main();
    ask("/__nb_win_max");
    ASSERT_TRUE(eventually([&] { return IsZoomed(main) != FALSE; }));
    ask("/__nb_win_max");
    EXPECT_TRUE(eventually([&] { return IsZoomed(main) == FALSE; }));
    quit();
    expect_clean_report();
}

// Commands that must never run: from a foreign sender, a sender that is not
// the document the engine names, a page of another origin, a frame, a
// redirect, a new window, a navigation the script did not see. Each asks to
// hide the window; a minimise from the service page comes last, so once it
// has run every refused one would have too.
TEST_F(NimbraWithDouble, ForeignSendersFramesRedirectsAndPopupsRunNothing) {
    restore_main();
    const std::string hide = origin + "/__nb_win_close";
    message("https://evil.example/\n" + hide, "https://evil.example/");
    message(task_url + "\n" + hide, "https://evil.example/");
    message("https://evil.example/\n" + hide, task_url);
    EXPECT_EQ(page({"frame", "0", hide}), "cancelled");
    EXPECT_EQ(page({"starting", "0", hide, "redirect"}), "cancelled");
    EXPECT_EQ(page({"starting", "0", hide}), "cancelled");
    EXPECT_EQ(page({"new_window", "0", hide}), "handled");
    // The window shows a page of another origin, which asks.
    ASSERT_EQ(page({"commit", "0", "https://evil.example/page"}), "ok");
    message("https://evil.example/page\n" + hide, "https://evil.example/page");
    // And a service page shown again asks for the address of another origin.
    ASSERT_EQ(page({"commit", "0", task_url}), "ok");
    message(task_url + "\nhttps://evil.example/__nb_win_close");
    ask("/__nb_win_min");
    ASSERT_TRUE(eventually([&] { return IsIconic(main) != FALSE; }));
    EXPECT_TRUE(IsWindowVisible(main)) << "a refused command hid the window";
    quit();
    expect_clean_report();
}

// The drag region's double press toggles maximise, for the service page only.
TEST_F(NimbraWithDouble, DragRegionTogglesMaximiseForTheServicePageOnly) {
    restore_main();
    message("drag-region:toggle", "https://evil.example/");
    message("drag-region:toggle");
    ASSERT_TRUE(eventually([&] { return IsZoomed(main) != FALSE; }));
    message("drag-region:toggle");
    EXPECT_TRUE(eventually([&] { return IsZoomed(main) == FALSE; }));
    quit();
    expect_clean_report();
}

// A reminder opens a card on the card page; the card's own markers close it
// or show the main window; a card whose page's process ends is closed.
TEST_F(NimbraWithDouble, CardsOpenOnTheCardPageAndCloseOnTheirMarkers) {
    ask("/__nb_notify?title=Pay%20rent&body=Today");
    ASSERT_TRUE(eventually([&] { return std::stoi(page({"views"})) == 2 && !lines("document", 1).empty(); }));
    EXPECT_EQ(lines("navigate", 1).at(0).at(2), origin + "/notify?title=Pay%20rent&sub=Today");
    HWND card = window_of(nimbra_info.dwProcessId, L"NimbraWindow", L"Nimbra Reminder");
    ASSERT_NE(card, nullptr);
    bool menu_off = false;
    for (const auto& line : lines("setting", 1))
        menu_off = menu_off || (line[2] == "AreDefaultContextMenusEnabled" && line[3] == "0");
    EXPECT_TRUE(menu_off);
    EXPECT_EQ(lines("background", 1).at(0).at(2), "0,0,0,0");
    // Dismissed by its page.
    EXPECT_EQ(page({"starting", "1", origin + "/notify?__nb_card_close"}), "cancelled");
    EXPECT_TRUE(eventually([&] { return !IsWindow(card) && page({"closed", "1"}) == "1"; }));
    // The next card opens the main window from its page.
    ShowWindow(main, SW_HIDE);
    ask("/__nb_notify?title=Two");
    ASSERT_TRUE(eventually([&] { return std::stoi(page({"views"})) == 3 && !lines("document", 2).empty(); }));
    EXPECT_EQ(page({"starting", "2", origin + "/notify?__nb_card_open"}), "cancelled");
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE && page({"closed", "2"}) == "1"; }));
    // A third, whose render process ends: closed, the main window untouched.
    ask("/__nb_notify?title=Three");
    ASSERT_TRUE(eventually([&] { return std::stoi(page({"views"})) == 4 && !lines("document", 3).empty(); }));
    ASSERT_EQ(page({"process_failed", "3", "render_exited"}), "ok");
    EXPECT_TRUE(eventually([&] { return page({"closed", "3"}) == "1"; })) << "the card stayed";
    EXPECT_EQ(lines("document", 0).size(), 1u);
    quit();
    expect_clean_report();
}

// The page's reminders keep coming over three crashes of its process: each
// time the page is there again and its next reminder opens a card.
TEST_F(NimbraWithDouble, RemindersKeepComingOverThreeCrashesOfThePage) {
    for (int crash = 1; crash <= 3; ++crash) {
        SCOPED_TRACE("crash " + std::to_string(crash));
        ASSERT_EQ(page({"process_failed", "0", "render_exited"}), "ok");
        ASSERT_TRUE(eventually([&] { return lines("document", 0).size() == static_cast<std::size_t>(crash + 1); }));
        ask("/__nb_notify?title=Reminder" + std::to_string(crash));
        ASSERT_TRUE(eventually([&] {
            return std::stoi(page({"views"})) == crash + 1 && !lines("document", crash).empty();
        })) << "no card after the crash";
        EXPECT_EQ(lines("navigate", crash).at(0).at(2), origin + "/notify?title=Reminder" + std::to_string(crash) + "&sub=");
    }
    EXPECT_TRUE(lines("navigate_html", 0).empty()) << "the notice showed within the policy";
    quit();
    expect_clean_report();
}

// Launch at log-on from the page, and an update check whose answer (there
// is no network here: an error) comes back as a page script in the page.
TEST_F(NimbraWithDouble, AutostartAndPageScriptsReachThePage) {
    ask("/__nb_autostart?on=1");
    ASSERT_TRUE(eventually([] { return has_run_value(); }));
    ask("/__nb_autostart?on=0");
    ASSERT_TRUE(eventually([] { return !has_run_value(); }));
    ask("/__nb_autostart?on=1");
    ASSERT_TRUE(eventually([] { return has_run_value(); }));
    ask("/__nb_check_update");
    ASSERT_TRUE(eventually([&] { return !lines("executed", 0).empty(); }, 60s)) << "no page script";
    const auto executed = lines("executed", 0).at(0);
    EXPECT_EQ(executed[2], task_url);
    EXPECT_EQ(executed[3].rfind("typeof nbUpdate", 0), 0u) << executed[3];
    quit();
    expect_clean_report();
}

// Closing the main window hides it and the program stays; a second start
// hands over and shows it again.
TEST_F(NimbraWithDouble, CloseHidesAndASecondStartShowsTheWindowAgain) {
    restore_main();
    SendMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(main) == FALSE; }));
    EXPECT_EQ(WaitForSingleObject(nimbra_info.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    PROCESS_INFORMATION second{};
    start(second);
    ASSERT_EQ(WaitForSingleObject(second.hProcess, 30000), WAIT_OBJECT_0) << "the second start did not end";
    DWORD status = 99;
    GetExitCodeProcess(second.hProcess, &status);
    CloseHandle(second.hProcess);
    CloseHandle(second.hThread);
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(main) != FALSE; }));
    EXPECT_EQ(lines("document", 0).size(), 1u) << "the page was loaded again";
    quit();
    expect_clean_report();
}

// The engine's faults while the window is hidden: the page comes back by
// itself (its timers run again), one line each on standard error; after the
// browser process a new view; three in a row and the notice, until the
// tray's Reload.
TEST_F(NimbraWithDouble, EngineFaultsRecoverWhileHiddenThenTheNoticeUntilReload) {
    ShowWindow(main, SW_HIDE);
    ASSERT_EQ(page({"process_failed", "0", "render_exited"}), "ok");
    ASSERT_TRUE(eventually([&] { return lines("document", 0).size() == 2; })) << "not reloaded while hidden";
    ASSERT_EQ(page({"process_failed", "0", "browser_exited"}), "ok");
    ASSERT_TRUE(eventually([&] { return std::stoi(page({"views"})) == 2 && !lines("document", 1).empty(); }))
        << "no new view after the browser process";
    EXPECT_EQ(lines("document", 1).at(0).at(3), task_url);
    EXPECT_EQ(lines("environment").size(), 2u);
    ASSERT_EQ(page({"process_failed", "1", "render_exited"}), "ok");
    ASSERT_TRUE(eventually([&] { return lines("document", 1).size() == 2; }));
    EXPECT_FALSE(IsWindowVisible(main)) << "a recovery showed the hidden window";
    ASSERT_EQ(page({"process_failed", "1", "render_exited"}), "ok");
    ASSERT_TRUE(eventually([&] { return !lines("navigate_html", 1).empty(); })) << "no notice";
    EXPECT_NE(lines("navigate_html", 1).back()[2].find("The page stopped working"), std::string::npos);
    // One line per fault: three crashes of the page's process, one end of
    // the engine.
    const std::string said = read_file(errors);
    auto count = [&](const std::string& line) {
        std::size_t found = 0;
        for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("nimbra: the page's web process crashed"), 3u) << said;
    EXPECT_EQ(count("nimbra: the web engine ended"), 1u) << said;
    // The tray's Reload tries again.
    const auto loads = lines("navigate", 1).size();
    HWND tray = window_of(nimbra_info.dwProcessId, L"Nimbra tray", nullptr);
    ASSERT_NE(tray, nullptr);
    PostMessageW(tray, WM_COMMAND, MAKEWPARAM(2, 0), 0);
    ASSERT_TRUE(eventually([&] { return lines("navigate", 1).size() > loads; }));
    EXPECT_EQ(lines("navigate", 1).back()[2], task_url);
    quit();
    expect_clean_report();
}

// The tray's Quit asks the page first: a page whose user stays keeps
// Nimbra running, past the few seconds a hung page gets; once the page lets
// go, Nimbra ends, and the page was never left (no new document).
TEST_F(NimbraWithDouble, QuitAsksThePageFirstAndAUserWhoStaysKeepsNimbra) {
    ASSERT_EQ(page({"beforeunload", "0", "stay"}), "ok");
    ask_to_quit();
    ASSERT_TRUE(eventually([&] { return !lines("beforeunload", 0).empty(); })) << "the page was not asked";
    // Past the time limit that a hung page gets.
    EXPECT_EQ(WaitForSingleObject(nimbra_info.hProcess, 6500), static_cast<DWORD>(WAIT_TIMEOUT))
        << "Nimbra ended although the user stayed";
    EXPECT_EQ(lines("beforeunload", 0).at(0).at(2), "stayed");
    ASSERT_EQ(page({"beforeunload", "0", "leave"}), "ok");
    quit();
    // The double's record, written as the process ended: the question's own
    // navigation was cancelled, and the page never left.
    std::size_t documents = 0;
    std::vector<std::string> leave_navigations;
    for (const auto& line : parse_record(read_file(report))) {
        if (line[0] == "document" && line[1] == "0") ++documents;
        if (line[0] == "starting" && line[1] == "0" && line[2].rfind("https://nimbra-leave.invalid/", 0) == 0)
            leave_navigations.push_back(line[2] + " " + line[4]);
    }
    EXPECT_EQ(documents, 1u) << "the page was left before the end";
    EXPECT_EQ(leave_navigations, std::vector<std::string>{"https://nimbra-leave.invalid/2 cancelled"});
    expect_clean_report();
}

// A page's request for a new window, from the service page: an http(s)
// address the user's click asked for opens in the user's browser; a popup
// without the gesture, another scheme and a command address never do, and
// the command does not run either. No request gets a window.
TEST_F(NimbraWithDouble, NewWindowsOfTheServicePageOpenInTheBrowserOnlyAsLinks) {
    nimbra::platform::win32::RecordingBrowser browser;
    ASSERT_TRUE(browser.available());
    restore_main();
    const struct {
        std::string url;
        bool gesture;
        bool opens;
    } requests[] = {
        {"https://elsewhere.example/help", true, true},
        {"http://elsewhere.example/plain", true, true},
        {"https://elsewhere.example/popup", false, false},
        {"javascript:alert(1)", true, false},
        {"file:///C:/windows/win.ini", true, false},
        {origin + "/__nb_win_close", true, false},
        {"https://elsewhere.example/last", true, true},
    };
    std::string expected;
    for (const auto& request : requests) {
        EXPECT_EQ(page({"new_window", "0", request.url, request.gesture ? "" : "nogesture"}), "handled")
            << request.url;
        if (request.opens) expected += request.url + "\n";
    }
    auto sorted = [](const std::string& text) {
        std::vector<std::string> urls;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) urls.push_back(line);
        std::sort(urls.begin(), urls.end());
        return urls;
    };
    ASSERT_TRUE(eventually([&] { return sorted(browser.received()).size() >= 3; }, 30s)) << browser.received();
    Sleep(1000);  // anything refused would have come by now too
    EXPECT_EQ(sorted(browser.received()), sorted(expected));
    for (const auto& line : lines("new_window", 0)) EXPECT_EQ(line[5], "no new window") << line[2];
    EXPECT_TRUE(IsWindowVisible(main)) << "a new window's command address ran";
    EXPECT_EQ(std::stoi(page({"views"})), 1);
    quit();
    expect_clean_report();
}

// The zoom keys of the main window's page step its zoom through the levels
// and Ctrl+0 resets it; the engine's own zoom is off; a card has no zoom
// keys and keeps its scale.
TEST_F(NimbraWithDouble, ZoomKeysZoomTheMainWindowsPageAndCardsKeepTheirScale) {
    for (const char* step : {"zoom:in", "zoom:in", "zoom:out", "zoom:out", "zoom:out", "zoom:reset"})
        message(step);
    std::vector<std::string> zooms;
    ASSERT_TRUE(eventually([&] { return lines("zoom", 0).size() == 6; }));
    for (const auto& line : lines("zoom", 0)) zooms.push_back(line[2].substr(0, 4));
    EXPECT_EQ(zooms, (std::vector<std::string>{"1.10", "1.25", "1.10", "1.00", "0.90", "1.00"}));
    ask("/__nb_notify?title=Zoom");
    ASSERT_TRUE(eventually([&] { return std::stoi(page({"views"})) == 2 && !lines("document", 1).empty(); }));
    // The double raises the message on the program's main thread and
    // answers once its handlers returned.
    ASSERT_EQ(page({"message", "1", current(1), "zoom:in"}), "ok");
    EXPECT_TRUE(lines("zoom", 1).empty()) << "the card zoomed";
    for (const std::string view : {"0", "1"}) {
        bool engine_zoom = true;
        for (const auto& line : lines("setting", std::stoi(view)))
            if (line[2] == "IsZoomControlEnabled") engine_zoom = line[3] == "1";
        EXPECT_FALSE(engine_zoom) << "the engine's own zoom keys are on in view " << view;
    }
    quit();
    expect_clean_report();
}

}  // namespace
