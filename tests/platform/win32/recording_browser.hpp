#pragma once
// A browser for the tests of the hand-off to the user's browser under Wine.
// Wine hands web addresses to the Unix browsers listed in
// HKCU\Software\Wine\WineBrowser "Browsers": there, a shell script that
// appends each address it gets, one line each, to a file beside itself.
// The setting is the prefix's: the tests that use this hold the CTest lock
// nimbra_instance.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/win32/wide_text.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {

class RecordingBrowser {
public:
    RecordingBrowser() {
        std::ofstream(folder_.path() / "record.sh", std::ios::binary)
            << "printf '%s\\n' \"$1\" >> \"${0%/*}/received\"\n";
        using UnixName = char*(CDECL*)(const wchar_t*);
        const auto unix_name = reinterpret_cast<UnixName>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        if (unix_name == nullptr) return;  // not Wine: available() says so
        char* script = unix_name((folder_.path() / "record.sh").c_str());
        const std::wstring browsers = L"/bin/sh \"" + to_wide(script) + L"\"";
        HeapFree(GetProcessHeap(), 0, script);

        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\WineBrowser", 0, nullptr, 0,
                                  KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
        wchar_t old[2048] = {};
        DWORD size = sizeof old - sizeof(wchar_t);
        if (RegQueryValueExW(key_, L"Browsers", nullptr, &old_type_, reinterpret_cast<BYTE*>(old), &size) ==
            ERROR_SUCCESS)
            old_ = std::wstring(old);
        EXPECT_EQ(RegSetValueExW(key_, L"Browsers", 0, REG_SZ, reinterpret_cast<const BYTE*>(browsers.c_str()),
                                 static_cast<DWORD>((browsers.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~RecordingBrowser() {
        if (key_ == nullptr) return;
        if (old_) {
            RegSetValueExW(key_, L"Browsers", 0, old_type_, reinterpret_cast<const BYTE*>(old_->c_str()),
                           static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key_, L"Browsers");
        }
        RegCloseKey(key_);
    }
    RecordingBrowser(const RecordingBrowser&) = delete;
    RecordingBrowser& operator=(const RecordingBrowser&) = delete;

    [[nodiscard]] bool available() const { return key_ != nullptr; }
    // The addresses received so far, one per line.
    [[nodiscard]] std::string received() const {
        std::ifstream in(folder_.path() / "received", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    nimbra::testing::TempFolder folder_;
    HKEY key_ = nullptr;
    std::optional<std::wstring> old_;
    DWORD old_type_ = REG_SZ;
};

}  // namespace nimbra::platform::win32
