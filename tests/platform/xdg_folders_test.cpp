/*
 * Checks how the XDG folders are derived from two plain values, the variable and the home folder,
 * which are passed in as arguments, so the tests need not touch the environment.
 */
#include "platform/xdg/xdg_folders.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

struct FolderCase {
    // Null stands for an unset variable, here and for home.
    const char* variable;
    const char* home;
    std::optional<std::filesystem::path> data;
    std::optional<std::filesystem::path> cache;
    std::optional<std::filesystem::path> config;
};

TEST(XdgFolders, FollowTheBaseDirectoryRules) {
    // An absolute variable wins, even without a home. An unset, empty or relative one falls back
    // to home plus the folder's usual suffix, and a home that is itself unset, empty or relative
    // gives no folder at all.
    const FolderCase cases[] = {
        {"/xdg", "/home/ann", "/xdg", "/xdg", "/xdg"},
        {nullptr, "/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config"},
        {"", "/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config"},
        {"relative/dir", "/home/ann", "/home/ann/.local/share", "/home/ann/.cache", "/home/ann/.config"},
        {"/xdg", nullptr, "/xdg", "/xdg", "/xdg"},
        {nullptr, nullptr, std::nullopt, std::nullopt, std::nullopt},
        {nullptr, "", std::nullopt, std::nullopt, std::nullopt},
        {"relative", "also/relative", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Building a std::string from a null pointer is undefined, hence the "(unset)" text.
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(unset)") + " / " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(xdg_data_home(c.variable, c.home), c.data);
        EXPECT_EQ(xdg_cache_home(c.variable, c.home), c.cache);
        EXPECT_EQ(xdg_config_home(c.variable, c.home), c.config);
    }
}

TEST(XdgFolders, TheRuntimeFolderHasNoFallback) {
    EXPECT_EQ(xdg_runtime_dir("/run/user/1000"), std::filesystem::path("/run/user/1000"));
    EXPECT_EQ(xdg_runtime_dir(nullptr), std::nullopt);
    EXPECT_EQ(xdg_runtime_dir(""), std::nullopt);
    EXPECT_EQ(xdg_runtime_dir("run/user/1000"), std::nullopt);
}

}  // namespace
}  // namespace nimbra::platform
