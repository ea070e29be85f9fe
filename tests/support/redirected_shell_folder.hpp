#pragma once
// Points one of the user's known folders elsewhere for as long as it lives,
// as a roaming profile or a folder redirection does (the folder's value in
// HKCU\...\Explorer\User Shell Folders), and puts the old setting back.
// Every program of the Wine prefix reads the new folder meanwhile: a test
// redirects only a folder that no test running beside it reads.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <string>

namespace nimbra::testing {

// The value names: the old CSIDL names for the first folders, the known
// folder's id for the later ones.
inline constexpr const wchar_t* roaming_app_data_value = L"AppData";
inline constexpr const wchar_t* downloads_value = L"{374DE290-123F-4565-9164-39C4925E467B}";

class RedirectedShellFolder {
public:
    RedirectedShellFolder(const wchar_t* value, const std::filesystem::path& folder) : value_(value) {
        RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        DWORD size = sizeof old_;
        had_old_ = RegQueryValueExW(key_, value_.c_str(), nullptr, &old_type_, reinterpret_cast<BYTE*>(old_), &size) ==
                   ERROR_SUCCESS;
        const auto& text = folder.native();
        set_ = RegSetValueExW(key_, value_.c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~RedirectedShellFolder() {
        if (had_old_) {
            RegSetValueExW(key_, value_.c_str(), 0, old_type_, reinterpret_cast<const BYTE*>(old_),
                           static_cast<DWORD>((wcslen(old_) + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key_, value_.c_str());
        }
        RegCloseKey(key_);
    }
    RedirectedShellFolder(const RedirectedShellFolder&) = delete;
    RedirectedShellFolder& operator=(const RedirectedShellFolder&) = delete;

    // Whether the new folder was set.
    [[nodiscard]] bool set() const { return set_; }

private:
    static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    std::wstring value_;
    HKEY key_ = nullptr;
    wchar_t old_[MAX_PATH * 2] = {};
    DWORD old_type_ = REG_EXPAND_SZ;
    bool had_old_ = false;
    bool set_ = false;
};

}  // namespace nimbra::testing
