// Nimbra's NSIS installer (packaging/windows/nimbra.nsi), built around the
// placeholder program as version 1.1.0, run for real under Wine: installed
// silently and passively, its files, shortcut and uninstall entry checked,
// then uninstalled and everything checked gone.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "../../platform/win32/child_process.hpp"
#include "installer_checks.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32::testing {
namespace {

namespace fs = std::filesystem;

TEST(NimbraInstaller, InstallsPerUserSilentlyAndPassivelyAndUninstallsCompletely) {
    nimbra::testing::TempFolder temp;
    const fs::path chosen = temp.path() / L"My Programs" / L"Nimbra";
    const struct {
        const char* what;
        std::wstring parameters;
        fs::path folder;
    } cases[] = {
        {"silent, into the user's programs", L"/S", default_folder()},
        {"passive, into a folder of the user's choice", L"/P /D=" + chosen.wstring(), chosen},
        {"silent update", L"/S /UPDATE /ARGS", default_folder()},
    };
    ASSERT_FALSE(key_exists(uninstall_key)) << "Nimbra is installed in this prefix already";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto status = run(installer() + L" " + c.parameters);
        ASSERT_EQ(status, 0u);
        expect_installed(c.folder);
        uninstall_and_expect_gone(c.folder);
    }
}

TEST(NimbraInstaller, AnUpdateGoesWhereTheFirstInstallWentAndKeepsNoOldFile) {
    nimbra::testing::TempFolder temp;
    const fs::path chosen = temp.path() / L"Elsewhere";
    ASSERT_EQ(run(installer() + L" /S /D=" + chosen.wstring()), 0u);
    std::ofstream(chosen / L"nimbra.exe", std::ios::binary | std::ios::trunc) << "the old version";
    ASSERT_EQ(run(installer() + L" /P /UPDATE /ARGS"), 0u);
    expect_installed(chosen);
    EXPECT_FALSE(fs::exists(default_folder()));
    uninstall_and_expect_gone(chosen);
}

// A folder the user chose may hold files of theirs: the uninstall takes
// only what the install put there.
TEST(NimbraInstaller, UninstallingFromAChosenFolderLeavesTheUsersOwnFiles) {
    nimbra::testing::TempFolder temp;
    const fs::path chosen = temp.path() / L"Tools";
    fs::create_directories(chosen);
    std::ofstream(chosen / L"mine.txt") << "the user's";
    ASSERT_EQ(run(installer() + L" /S /D=" + chosen.wstring()), 0u);
    ASSERT_EQ(run(L"\"" + (chosen / L"uninstall.exe").wstring() + L"\" /S"), 0u);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(chosen / L"uninstall.exe") && !key_exists(uninstall_key); }));
    EXPECT_FALSE(fs::exists(chosen / L"nimbra.exe"));
    EXPECT_FALSE(fs::exists(chosen / L"WebView2Loader.dll"));
    EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    EXPECT_EQ(read_file(chosen / L"mine.txt"), "the user's");
}

// "/P /R /UPDATE /ARGS …", as the updater starts it: Nimbra is started
// again once installed, from its new place, with exactly the arguments.
TEST(NimbraInstaller, RestartsTheProgramWithTheArgumentsAfterARestartingInstall) {
    nimbra::testing::TempFolder temp;
    const fs::path record = temp.path() / L"started.txt";
    const struct {
        std::wstring arguments;  // after /ARGS, as the updater escapes them
        std::string command_tail;
    } cases[] = {
        {L"", ""},
        {L" \"My Files\" \"/hidden\" --plain", " \"My Files\" \"/hidden\" --plain"},
        // The updater quotes every argument with a "/"; after /ARGS they are
        // the program's, never the installer's options.
        {L" \"/S\" \"/R\"", " \"/S\" \"/R\""},
    };
    for (const auto& c : cases) {
        fs::remove(record);
        const auto status = run(installer() + L" /P /R /UPDATE /ARGS" + c.arguments,
                                {L"NIMBRA_PLACEHOLDER_RECORD=" + record.wstring()});
        ASSERT_EQ(status, 0u);
        ASSERT_TRUE(wait_for([&] {
            return read_file(record).find('\n', read_file(record).find('\n') + 1) != std::string::npos;
        })) << "Nimbra was not started again";
        const auto started = read_file(record);
        const auto program = (default_folder() / L"nimbra.exe").wstring();
        EXPECT_EQ(started, path_to_utf8(program) + "\n\"" + path_to_utf8(program) + "\"" + c.command_tail + "\n");
    }
    uninstall_and_expect_gone(default_folder());
}

TEST(NimbraInstaller, WithoutRestartNothingIsStarted) {
    nimbra::testing::TempFolder temp;
    const fs::path record = temp.path() / L"started.txt";
    ASSERT_EQ(run(installer() + L" /P /UPDATE /ARGS", {L"NIMBRA_PLACEHOLDER_RECORD=" + record.wstring()}), 0u);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(record));
    uninstall_and_expect_gone(default_folder());
}

// An update's installer starts while the old Nimbra is still on its way
// out: it waits for the instance to end before it replaces the files.
TEST(NimbraInstaller, AnUpdateWaitsForTheRunningNimbraToEnd) {
    Child running({built_here(L"nimbra_placeholder.exe").wstring(), L"--hold-instance"});
    ASSERT_EQ(running.read_line(), "holding");

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring line = installer() + L" /S /UPDATE /ARGS";
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started));
    CloseHandle(started.hThread);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 3000), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the installer did not wait for the running Nimbra";
    EXPECT_FALSE(fs::exists(default_folder() / L"nimbra.exe"));

    EXPECT_EQ(running.finish(), 0u);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 60'000), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    EXPECT_EQ(status, 0u);
    expect_installed(default_folder());
    uninstall_and_expect_gone(default_folder());
}

// A message box (dialog class "#32770") of `process`; null when it shows none.
HWND message_box_of(DWORD process) {
    struct Search {
        DWORD process;
        HWND found = nullptr;
    } search{process};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (owner != s->process || std::wstring_view(name) != L"#32770" || !IsWindowVisible(window)) return TRUE;
            // The installer's own pages are dialogs too; a message box has
            // its text in the static control 0xFFFF.
            if (GetDlgItem(window, 0xFFFF) == nullptr) return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

FILETIME written_at(const fs::path& file) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
}

// The updater's passive install, but the old Nimbra does not end: the
// installer says so in a box, leaves the installed Nimbra as it was,
// starts it again (it shows the running one's window) and ends with 2;
// it never stays on a page that waits for a click, leaving no Nimbra.
TEST(NimbraInstaller, APassiveUpdateWhoseNimbraDoesNotEndSaysSoAndStartsItAgain) {
    ASSERT_EQ(run(installer() + L" /S"), 0u);
    const fs::path program = default_folder() / L"nimbra.exe";
    const FILETIME installed = written_at(program);
    Child running({built_here(L"nimbra_placeholder.exe").wstring(), L"--hold-instance"});
    ASSERT_EQ(running.read_line(), "holding");

    nimbra::testing::TempFolder temp;
    const fs::path record = temp.path() / L"started.txt";
    SetEnvironmentVariableW(L"NIMBRA_PLACEHOLDER_RECORD", record.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring line = installer() + L" /P /R /UPDATE /ARGS \"My Files\"";
    const BOOL made =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    SetEnvironmentVariableW(L"NIMBRA_PLACEHOLDER_RECORD", nullptr);
    ASSERT_TRUE(made);
    CloseHandle(started.hThread);

    HWND box = nullptr;
    ASSERT_TRUE(wait_for([&] { return (box = message_box_of(started.dwProcessId)) != nullptr; }, 120s))
        << "the installer said nothing";
    wchar_t text[512] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 512);
    EXPECT_EQ(to_utf8(text),
              "Nimbra was not updated: the running Nimbra did not end. It stays as it was, and the update can be "
              "tried again.");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(WaitForSingleObject(started.hProcess, 60'000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the installer stayed after the box";
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    EXPECT_EQ(status, 2u);

    // The installed Nimbra, started again with the arguments, not replaced.
    ASSERT_TRUE(wait_for([&] { return read_file(record).find("My Files") != std::string::npos; }))
        << "Nimbra was not started again";
    EXPECT_EQ(read_file(record), path_to_utf8(program.wstring()) + "\n\"" + path_to_utf8(program.wstring()) +
                                     "\" \"My Files\"\n");
    const FILETIME after = written_at(program);
    EXPECT_EQ(CompareFileTime(&installed, &after), 0) << "the installed Nimbra was replaced";
    EXPECT_EQ(running.finish(), 0u);
    uninstall_and_expect_gone(default_folder());
}

}  // namespace
}  // namespace nimbra::platform::win32::testing
