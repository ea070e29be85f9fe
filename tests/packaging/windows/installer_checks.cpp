/*
 * Drives an installer and its uninstaller as separate processes, then compares what they leave in
 * the file system and the current user's registry with the expected state. Command lines go
 * through one runner that waits for the exit status, while small readers turn files, registry
 * values and shortcuts into values the checks can compare. The uninstall check first plants log-on
 * entries of its own, so it changes the real registry of the account running the tests. It expects
 * an install to be present in the folder it is given.
 */
#include "installer_checks.hpp"

// These need windows.h first (installer_checks.hpp brings it).
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"

namespace nimbra::platform::win32::testing {

namespace fs = std::filesystem;

namespace {
constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
}  // namespace

fs::path built_here(const wchar_t* name) { return Win32Process().executable_path().value().parent_path() / name; }

// A file that cannot be opened reads as an empty string, so a caller that requires content also
// catches a missing file.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    // The shell allocates the path and the caller must free it, whether or not the call succeeded;
    // freeing null does nothing. On failure the folder stays empty.
    CoTaskMemFree(path);
    return folder;
}

// Runs `command_line` as it stands (an installer's /D= must not be quoted)
// and answers its exit status once it ended.
std::optional<DWORD> run(const std::wstring& command_line, const std::vector<std::wstring>& environment) {
    for (const auto& pair : environment) {
        // Splits at the first equals sign, so A=b=c sets A to b=c.
        const auto equals = pair.find(L'=');
        SetEnvironmentVariableW(pair.substr(0, equals).c_str(), pair.substr(equals + 1).c_str());
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // CreateProcessW may write into the command line it is given, so it gets a mutable copy.
    std::wstring line = command_line;
    // With no application name, the program is the first token of the line, which is why paths
    // with spaces must arrive quoted. The null environment makes the child inherit ours, including
    // the pairs just set; they can be removed again once it has been created.
    const bool created =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started);
    for (const auto& pair : environment) SetEnvironmentVariableW(pair.substr(0, pair.find(L'=')).c_str(), nullptr);
    if (!created) return std::nullopt;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, 120'000);
    // If the two minutes run out first, the answer is STILL_ACTIVE (259), which a check for 0
    // rejects.
    DWORD status = STILL_ACTIVE;
    GetExitCodeProcess(started.hProcess, &status);
    CloseHandle(started.hProcess);
    return status;
}

std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    // A missing value and one too long for the buffer both answer nothing.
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
    // A failed ASSERT_EQ returns from this function only; the caller carries on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    // The size is in bytes and includes the terminator: the 12 characters of C:\other.exe give 13
    // * 2 = 26.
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
            // Both interfaces must be released before CoUninitialize ends COM on this thread.
            file->Release();
        }
        link->Release();
    }
    CoUninitialize();
    return target;
}

// Windows paths ignore case, so both sides are lowered before they are compared.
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
    // Stops here if the link could not be read, since the next line dereferences the target.
    ASSERT_TRUE(target);
    EXPECT_EQ(lower(target->wstring()), lower((folder / L"nimbra.exe").wstring()));

    // A missing value is an empty optional, which equals no string, so each comparison below also
    // proves that the value exists.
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
    // Shows that the uninstaller removes its own value and not the whole shared key.
    set_registry_text(run_key, L"Other program", L"C:\\other.exe");

    const auto status = run(L"\"" + (folder / L"uninstall.exe").wstring() + L"\" /S");
    ASSERT_EQ(status, 0u);
    // Polls for up to 60 seconds, the default of wait_for.
    EXPECT_TRUE(wait_for([&] { return !fs::exists(folder) && !key_exists(uninstall_key); }))
        << path_to_utf8(folder) << " or the uninstall entry is still there";
    EXPECT_FALSE(fs::exists(start_menu_shortcut()));
    EXPECT_FALSE(registry_text(HKEY_CURRENT_USER, run_key, L"Nimbra"));
    EXPECT_EQ(registry_text(HKEY_CURRENT_USER, run_key, L"Other program"), L"C:\\other.exe");
    // Takes away the planted entry, which would otherwise stay in the user's log-on programs.
    HKEY run = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, run_key, 0, KEY_SET_VALUE, &run);
    RegDeleteValueW(run, L"Other program");
    RegCloseKey(run);
}

// Quoted so that a folder with spaces stays one token; switches can be appended after the closing
// quote.
std::wstring installer() { return L"\"" + built_here(L"Nimbra-1.1.0-setup.exe").wstring() + L"\""; }

}  // namespace nimbra::platform::win32::testing
