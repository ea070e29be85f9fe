#pragma once
// Launch at log-on through the per-user registry. The start value lives in
// SOFTWARE\Microsoft\Windows\CurrentVersion\Run (REG_SZ, named after the
// entry); Explorer's own on/off switch for it, the approval value, in
// ...\Explorer\StartupApproved\Run (REG_BINARY, 12 bytes; 02 and eleven 00
// is "on"). Synchronous registry calls; any thread.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/logon_service.hpp"

namespace nimbra::platform::win32 {

inline constexpr const wchar_t* run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t* approval_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// Explorer's "on": 02, then eleven zero bytes.
inline constexpr std::uint8_t approval_on[12] = {0x02};

// The start value's text: the executable's path, in double quotes when it
// holds a space, then one space. Unquoted, a path such as C:\Program
// Files\... would let Windows try C:\Program.exe first.
[[nodiscard]] std::wstring run_value_text(const std::filesystem::path& executable);

// Whether an approval value lets the entry start: a missing value
// (nothing), one shorter than 8 bytes, or one whose last 8 bytes are zero.
// Explorer keeps the time the user switched the entry off in those 8 bytes.
[[nodiscard]] bool approval_allows_start(const std::optional<std::vector<std::uint8_t>>& value);

class RegistryLogon final : public platform::LogonService {
public:
    // `entry_name` names both values; `executable` is what the entry starts.
    // `root` holds the two keys: HKEY_CURRENT_USER, or for tests a key of
    // their own (kept open by the caller while this object lives).
    RegistryLogon(std::string entry_name, std::filesystem::path executable, HKEY root = HKEY_CURRENT_USER);

    // Sets the start value, then the approval value to "on". The Run key
    // must open; a missing approval key is no error (Explorer makes it when
    // the user first switches an entry).
    Result<void> enable() override;
    // Deletes the start value; the approval value stays as it is.
    Result<void> disable() override;
    // On when the start value exists with a text type and the approval
    // value allows it (a missing or unreadable approval key allows it).
    Result<bool> query() override;

private:
    std::wstring entry_name_;
    std::filesystem::path executable_;
    HKEY root_;
};

}  // namespace nimbra::platform::win32
