#pragma once
// What the installer's tests share: running a program and waiting for it,
// the registry and the files one install of Nimbra leaves, and the
// uninstall that must take them all away again.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nimbra::platform::win32::testing {

using namespace std::chrono_literals;

inline constexpr const wchar_t* uninstall_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nimbra";

// A file built beside the test executable.
[[nodiscard]] std::filesystem::path built_here(const wchar_t* name);
[[nodiscard]] std::string read_file(const std::filesystem::path& file);

// Runs `command_line` as it stands (an installer's /D= must not be quoted),
// with `environment` (NAME=VALUE) added to ours, and answers its exit
// status once it ended; nothing when it cannot start.
std::optional<DWORD> run(const std::wstring& command_line, const std::vector<std::wstring>& environment = {});

template <typename Probe>
inline bool wait_for(Probe probe, std::chrono::seconds timeout = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!probe()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

[[nodiscard]] std::optional<std::wstring> registry_text(HKEY root, const wchar_t* key, const wchar_t* name);
[[nodiscard]] bool key_exists(const wchar_t* key);

// %LOCALAPPDATA%\Programs\Nimbra, and the Start menu's shortcut.
[[nodiscard]] std::filesystem::path default_folder();
[[nodiscard]] std::filesystem::path start_menu_shortcut();

// The placeholder program, the loader, the uninstaller, the shortcut to it
// and the uninstall entry of version 1.1.0, in `folder`.
void expect_installed(const std::filesystem::path& folder);
// Runs the uninstaller silently and checks that everything went, and with
// it the log-on entry Nimbra writes (another program's stays).
void uninstall_and_expect_gone(const std::filesystem::path& folder);

// The installer under test, quoted for a command line.
[[nodiscard]] std::wstring installer();

}  // namespace nimbra::platform::win32::testing
