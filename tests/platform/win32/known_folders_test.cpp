/*
 * Checks that the lookups of the roaming application data folder and of Downloads follow the
 * user's current setting at each call instead of a remembered answer. Both cases take the folder
 * first, point the setting at a temporary folder within an inner scope, look again there, and
 * compare once more after the scope has closed. That last comparison relies on the redirection
 * ending with its object.
 */
#include "platform/win32/known_folders.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/win32_process.hpp"
#include "support/redirected_shell_folder.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {

// One case, not two: the redirection would change what a case running
// beside it (another process, same prefix) reads.
TEST(KnownFolders, RoamingAppDataIsTheFolderAppdataNamesAskedAfreshEveryTime) {
    const auto before = roaming_app_data_folder();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->is_absolute()) << before->string();
    EXPECT_TRUE(std::filesystem::is_directory(*before)) << before->string();
    const auto appdata = Win32Process().environment("APPDATA");
    ASSERT_TRUE(appdata);
    // Compares the directories the two paths lead to, so a different spelling of the same folder
    // passes.
    EXPECT_TRUE(std::filesystem::equivalent(*before, std::filesystem::path(*appdata)));

    // Declared outside the scope so that the folder outlives the setting that points at it.
    nimbra::testing::TempFolder temp;
    {
        nimbra::testing::RedirectedShellFolder redirected(nimbra::testing::roaming_app_data_value, temp.path());
        ASSERT_TRUE(redirected.set());
        const auto now = roaming_app_data_folder();
        ASSERT_TRUE(now);
        EXPECT_TRUE(std::filesystem::equivalent(*now, temp.path())) << now->string();
    }
    // A lookup that kept the redirected answer would fail here.
    EXPECT_EQ(roaming_app_data_folder(), before);
}

// The same for Downloads, which only the download tests redirect.
TEST(KnownFolders, DownloadsIsTheFolderTheUserSetAskedAfreshEveryTime) {
    const auto before = downloads_folder();
    ASSERT_TRUE(before);
    EXPECT_TRUE(before->is_absolute()) << before->string();
    nimbra::testing::TempFolder temp;
    {
        nimbra::testing::RedirectedShellFolder redirected(nimbra::testing::downloads_value, temp.path());
        ASSERT_TRUE(redirected.set());
        const auto now = downloads_folder();
        ASSERT_TRUE(now);
        EXPECT_TRUE(std::filesystem::equivalent(*now, temp.path())) << now->string();
    }
    EXPECT_EQ(downloads_folder(), before);
}

}  // namespace
}  // namespace nimbra::platform::win32
