// Nimbra's NSIS installer (packaging/windows/nimbra.nsi), built around the
// placeholder program as version 1.1.0, run for real under Wine: installed
// silently and passively, its files, shortcut and uninstall entry checked,
// then uninstalled and everything checked gone.
#include <windows.h>
// These need windows.h first.
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "../../platform/win32/child_process.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const wchar_t* uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nimbra";
constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

fs::path built_here(const wchar_t* name) { return Win32Process().executable_path().value().parent_path() / name; }

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// Runs `command_line` as it stands (an installer's /D= must not be quoted)
// and answers its exit status once it ended.
std::optional<DWORD> run(const std::wstring& command_line, const std::vector<std::wstring>& environment = {}) {
    for (const auto& pair : environment) {
        const auto equals = pair.find(L'=');
        SetEnvironmentVariableW(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    std::wstring line = command_line;
    const bool created =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    for (const auto& pair : environment) SetEnvironmentVariableW(pair.substr(0, pair.find(L'=')).c_str(), nullptr);
    if (!created) return std::nullopt;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, 120'000);
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return status;
}

template <typename Probe>
bool wait_for(Probe probe, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return std::nullopt;
    return std::wstring(value);
}

bool key_exists(const wchar_t* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

void set_registry_text(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(opened);
}

// Where a shortcut leads, read with the shell's own IShellLinkW.
std::optional<fs::path> shortcut_target(const fs::path& shortcut) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::optional<fs::path> target;
    IShellLinkW* link = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t path[MAX_PATH] = {};
            if (SUCCEEDED(file->Load(shortcut.c_str(), STGM_READ)) &&
                SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
                target = fs::path(path);
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return target;
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

fs::path default_folder() { return known_folder(FOLDERID_LocalAppData) / L"Programs" / L"Nimbra"; }
fs::path start_menu_shortcut() { return known_folder(FOLDERID_Programs) / L"Nimbra.lnk"; }

// What one install leaves, checked whole.
void expect_installed(const fs::path& folder) {
    EXPECT_EQ(read_file(folder / L"nimbra.exe"), read_file(built_here(L"nimbra_placeholder.exe")));
    EXPECT_FALSE(read_file(folder / L"WebView2Loader.dll").empty());
    EXPECT_TRUE(fs::exists(folder / L"uninstall.exe"));

    ASSERT_TRUE(fs::exists(start_menu_shortcut())) << path_to_utf8(start_menu_shortcut());
    const auto target = shortcut_target(start_menu_shortcut());
    ASSERT_TRUE(target);
    EXPECT_EQ(lower(target->wstring()), lower((folder / L"nimbra.exe").wstring()));

    const auto text = [](const wchar_t* name) { return registry_text(HKEY_CURRENT_USER, uninstall_key, name); };
    EXPECT_EQ(text(L"DisplayName"), L"Nimbra");
    EXPECT_EQ(text(L"DisplayVersion"), L"1.1.0");
    EXPECT_EQ(text(L"Publisher"), L"Brightmoor Works");
    EXPECT_EQ(text(L"InstallLocation"), folder.wstring());
    EXPECT_EQ(text(L"UninstallString"), L"\"" + (folder / L"uninstall.exe").wstring() + L"\"");
    EXPECT_EQ(text(L"QuietUninstallString"), L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S");
    EXPECT_EQ(text(L"DisplayIcon"), (folder / L"nimbra.exe").wstring() + L",0");
}

// The uninstaller runs from a copy of itself in the temporary folder (so
// that it can delete its own file), and the one started ends at once:
// wait for its work instead.
void uninstall_and_expect_gone(const fs::path& folder) {
    // The log-on entry Nimbra writes, and another program's beside it.
    set_registry_text(run_key, L"Nimbra", L"\"" + (folder / L"nimbra.exe").wstring() + L"\" ");
    set_registry_text(run_key, L"Other program", L"C:\\other.exe");

    const auto status = run(L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S");
    ASSERT_EQ(status, 0u);
    EXPECT_TRUE(wait_for([&] { return !fs::exists(folder) && !key_exists(uninstall_key); }))
        << path_to_utf8(folder) << " or the uninstall entry is still there";
    EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    EXPECT_FALSE(registry_text(HKEY_CURRENT_USER, run_key, L"Nimbra"));
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, run_key, L"Other program"), L"C:\\other.exe");
    HKEY run = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &run);
    RegDeleteValueW(run, L"Other program");
    RegCloseKey(run);
}

std::wstring installer() { return L"\"" + built_here(L"Nimbra-1.1.0-setup.exe").wstring() + L"\""; }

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
    testing::Child running({built_here(L"nimbra_placeholder.exe").wstring(), L"--hold-instance"});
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

}  // namespace
}  // namespace nimbra::platform::win32
