#include "platform/win32/known_folders.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include "platform/win32/win32_process.hpp"

namespace nimbra::platform::win32 {
namespace {

TEST(KnownFolders, RoamingAppDataIsTheFolderAppdataNames) {
    const auto folder = roaming_app_data_folder();
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_absolute()) << folder->string();
    EXPECT_TRUE(std::filesystem::is_directory(*folder)) << folder->string();
    const auto appdata = Win32Process().environment("APPDATA");
    ASSERT_TRUE(appdata);
    EXPECT_TRUE(std::filesystem::equivalent(*folder, std::filesystem::path(*appdata)));
}

}  // namespace
}  // namespace nimbra::platform::win32
