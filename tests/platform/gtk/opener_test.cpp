// What a browser started from $BROWSER inherits: the standard descriptors
// only, whatever this process holds open without close-on-exec.
#include "platform/gtk/opener.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_folder.hpp"

namespace nimbra::platform::gtk {
namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Opener, TheBrowserGetsOnlyTheStandardDescriptors) {
    nimbra::testing::TempFolder folder;
    const auto listed = folder.path() / "listed";
    const int leaky = open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as the engine's allocator's
    ASSERT_GE(leaky, 3);
    // The command as $BROWSER gives it: the lister writes its line, then the
    // file is renamed into place, so that it is there only once complete.
    const std::string command = "sh -c 'exec >\"$1.part\"; \"$2\"; mv \"$1.part\" \"$1\"' browser " +
                                listed.string() + " " DESCRIPTOR_LISTER;
    const char* before = std::getenv("BROWSER");
    const std::string kept = before != nullptr ? before : "";
    setenv("BROWSER", command.c_str(), 1);
    const auto opened = open_in_a_browser("https://example.com/");
    if (before != nullptr) {
        setenv("BROWSER", kept.c_str(), 1);
    } else {
        unsetenv("BROWSER");
    }
    close(leaky);
    ASSERT_TRUE(opened) << opened.error().message;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!std::filesystem::exists(listed) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_text(listed), "descriptors 0 1 2\n");
}

}  // namespace
}  // namespace nimbra::platform::gtk
