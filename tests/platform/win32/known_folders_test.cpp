/*
 * Checks that the roaming folder is looked up at each call and not remembered from the first. The
 * test reads it once and compares it with APPDATA, then a scoped object writes another folder into
 * the user's registry settings and a second call must follow it. When the scope ends the old
 * setting is back, and a third call must give the first answer again.
 */
#include "platform/win32/known_folders.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/win32_process.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {

// Points the user's roaming folder elsewhere, as a roaming profile or a
// folder redirection does, and puts the old setting back.
class RedirectedAppData {
public:
    explicit RedirectedAppData(const std::filesystem::path& folder) {
        RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_);
        DWORD size = sizeof old_;
        had_old_ = RegQueryValueExW(key_, L"AppData", nullptr, &old_type_, reinterpret_cast<BYTE*>(old_), &size) ==
                   ERROR_SUCCESS;
        const auto& text = folder.native();
        EXPECT_EQ(RegSetValueExW(key_, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    ~RedirectedAppData() {
        if (had_old_) {
            // The old type goes back with the old text: a REG_EXPAND_SZ value can hold names in
            // percent signs, which readers would take literally if it came back as REG_SZ.
            RegSetValueExW(key_, L"AppData", 0, old_type_, reinterpret_cast<const BYTE*>(old_),
                           static_cast<DWORD>((wcslen(old_) + 1) * sizeof(wchar_t)));
        } else {
            RegDeleteValueW(key_, L"AppData");
        }
        RegCloseKey(key_);
    }

private:
    static constexpr const wchar_t* key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    HKEY key_ = nullptr;
    wchar_t old_[MAX_PATH * 2] = {};
    DWORD old_type_ = REG_EXPAND_SZ;
    bool had_old_ = false;
};

// One case, not two: the redirection would change what a case running
// beside it (another process, same prefix) reads.
TEST(KnownFolders, RoamingAppDataIsTheFolderAppdataNamesAskedAfreshEveryTime) {
    const auto before = roaming_app_data_folder();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->is_absolute()) << before->string();
    EXPECT_TRUE(std::filesystem::is_directory(*before)) << before->string();
    const auto appdata = Win32Process().environment("APPDATA");
    ASSERT_TRUE(appdata);
    EXPECT_TRUE(std::filesystem::equivalent(*before, std::filesystem::path(*appdata)));

    // Declared outside the redirection's scope, so the folder exists for as long as the setting
    // names it.
    nimbra::testing::TempFolder temp;
    {
        RedirectedAppData redirected(temp.path());
        const auto now = roaming_app_data_folder();
        ASSERT_TRUE(now);
        // equivalent() compares the folders themselves, so a short name or another letter case in
        // either path does no harm.
        EXPECT_TRUE(std::filesystem::equivalent(*now, temp.path())) << now->string();
    }
    EXPECT_EQ(roaming_app_data_folder(), before);
}

}  // namespace
}  // namespace nimbra::platform::win32
