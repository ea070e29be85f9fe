// The whole update of a running Nimbra on Windows, for real under Wine:
// update_flow_program runs the window shell's loop with the tray icon and
// the updater; this test serves it a manifest and Nimbra's installer
// (version 1.1.0, around the placeholder program), signed by minisign, on
// loopback. The updater downloads and verifies it, writes it into its work
// folder in the temporary folder, removes the icon, starts it through the
// shell (ShellExecuteW) with "/P /R /UPDATE /ARGS" and the program's own
// arguments, and the process ends with status 0. The installer then
// installs passively and starts the new version with those arguments.
#include <windows.h>
// This needs windows.h first.
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "../../platform/win32/child_process.hpp"
#include "installer_checks.hpp"
#include "platform/win32/wide_text.hpp"
#include "support/raw_http_server.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32::testing {
namespace {

namespace fs = std::filesystem;

std::string reply(int status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " OK\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

fs::path temporary_folder() {
    wchar_t path[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, path);
    return path;
}

// The updater's work folders: Nimbra-1.1.0-updater- and six letters or digits.
std::set<fs::path> work_folders() {
    static const std::wregex name(L"Nimbra-1\\.1\\.0-updater-[A-Za-z0-9]{6}");
    std::set<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temporary_folder()))
        if (entry.is_directory() && std::regex_match(entry.path().filename().wstring(), name))
            found.insert(entry.path());
    return found;
}

bool process_runs(const wchar_t* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, name) == 0;
    CloseHandle(snapshot);
    return found;
}

// The icons in Wine's own notification area (one window each).
std::set<HWND> icons_in_wine_tray() {
    std::set<HWND> icons;
    HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
    for (HWND icon = tray ? FindWindowExW(tray, nullptr, L"__winex11_tray_icon", nullptr) : nullptr; icon != nullptr;
         icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr))
        if (IsWindowVisible(icon)) icons.insert(icon);
    return icons;
}

// Icons there now that were not among `before`.
std::set<HWND> icons_added_since(const std::set<HWND>& before) {
    std::set<HWND> added;
    for (HWND icon : icons_in_wine_tray())
        if (!before.contains(icon)) added.insert(icon);
    return added;
}

class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* name_;
};

TEST(UpdateFlow, ARunningNimbraInstallsTheSignedUpdateAndEndsWithStatusZero) {
    ASSERT_FALSE(key_exists(uninstall_key)) << "Nimbra is installed in this prefix already";
    const std::string package = read_file(built_here(L"Nimbra-1.1.0-setup.exe"));
    const std::string pubkey = read_file(built_here(L"update-signing\\update-key.pub.b64"));
    const std::string signature = read_file(built_here(L"update-signing\\package.minisig.b64"));
    ASSERT_FALSE(package.empty());
    ASSERT_FALSE(pubkey.empty());

    const auto icons_before = icons_in_wine_tray();
    std::atomic<bool> icon_while_running = false;
    nimbra::testing::RawServer* self = nullptr;
    nimbra::testing::RawServer server([&](const std::string& head) {
        if (head.starts_with("GET /updater/latest.json ")) {
            const nlohmann::json manifest = {
                {"version", "v1.1.0"},
                {"notes", "Fixes"},
                {"pub_date", "2026-12-01T12:00:00Z"},
                {"platforms",
                 {{"windows-x86_64-nsis",
                   {{"url", self->url("/updater/packages/Nimbra-1.1.0-setup.exe")}, {"signature", signature}}}}}};
            return reply(200, "application/json", manifest.dump());
        }
        if (head.starts_with("GET /updater/packages/Nimbra-1.1.0-setup.exe ")) {
            // Held back until the running program's icon is seen in the
            // notification area, so that its going away later says something.
            icon_while_running = wait_for([&] { return icons_added_since(icons_before).size() == 1; }, 20s);
            return reply(200, "application/octet-stream", package);
        }
        return reply(404, "text/plain", "not here\n");
    });
    self = &server;

    nimbra::testing::TempFolder temp;
    const fs::path record = temp.path() / L"started.txt";
    const ScopedVariable endpoint(L"NIMBRA_TEST_UPDATE_ENDPOINT", to_wide(server.url("/updater/latest.json")));
    const ScopedVariable key(L"NIMBRA_TEST_UPDATE_PUBKEY", to_wide(pubkey));
    const ScopedVariable recorded(L"NIMBRA_PLACEHOLDER_RECORD", record.wstring());
    const auto folders_before = work_folders();

    // Its own arguments reach the new version: one with a space, one with
    // a "/", which the updater quotes for the installer.
    Child nimbra({built_here(L"update_flow_program.exe").wstring(), L"My Files", L"/hidden"});
    EXPECT_EQ(nimbra.read_line(), "running");
    std::string said;
    for (std::string line; !(line = nimbra.read_line()).empty();) said += line + "\n";
    EXPECT_EQ(said, "installing 1.1.0\n");
    EXPECT_EQ(nimbra.finish(), 0u) << said;

    // What it asked for, in order.
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_TRUE(heads[0].starts_with("GET /updater/latest.json HTTP/1.1\r\n")) << heads[0];
    EXPECT_TRUE(heads[1].starts_with("GET /updater/packages/Nimbra-1.1.0-setup.exe HTTP/1.1\r\n")) << heads[1];
    EXPECT_NE(heads[1].find("\r\nAccept: application/octet-stream\r\n"), std::string::npos) << heads[1];

    // The package, written whole into a new work folder in the user's
    // temporary folder.
    std::set<fs::path> made;
    for (const auto& folder : work_folders())
        if (!folders_before.contains(folder)) made.insert(folder);
    ASSERT_EQ(made.size(), 1u);
    const fs::path work = *made.begin();
    EXPECT_EQ(read_file(work / L"Nimbra-1.1.0-installer.exe"), package);

    // The tray icon was there while it ran; the shell's clean-up took it
    // away before the process ended.
    EXPECT_TRUE(icon_while_running);
    EXPECT_TRUE(icons_added_since(icons_before).empty());

    // The installer, passive, installs and starts the new version from its
    // place with the old one's arguments.
    ASSERT_TRUE(wait_for([&] {
        const auto text = read_file(record);
        return std::count(text.begin(), text.end(), '\n') >= 2;
    })) << "the new version was never started";
    const std::string program = path_to_utf8(default_folder() / L"nimbra.exe");
    EXPECT_EQ(read_file(record), program + "\n\"" + program + "\" \"My Files\" \"/hidden\"\n");
    expect_installed(default_folder());

    // The installer and the program it started work in the install folder,
    // which cannot be removed while they run.
    EXPECT_TRUE(wait_for([] { return !process_runs(L"Nimbra-1.1.0-installer.exe") && !process_runs(L"nimbra.exe"); }));
    uninstall_and_expect_gone(default_folder());
    std::error_code ignored;
    fs::remove_all(work, ignored);
}

}  // namespace
}  // namespace nimbra::platform::win32::testing
