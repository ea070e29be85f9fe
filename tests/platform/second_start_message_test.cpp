/*
 * Checks how a working directory and its arguments are packed into one string and read back. Bars
 * are not escaped, so an argument that contains one comes back as two.
 */
#include "platform/second_start_message.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

TEST(SecondStartMessage, JoinsWithBarsAndEndsWithOneNul) {
    const auto data = second_start_message("C:\\Users\\u", {"C:\\Program Files\\Nimbra\\nimbra.exe", "a b", "c|d"});
    // The length is given because a plain literal would stop at the NUL: 53 characters and the NUL
    // make 54.
    EXPECT_EQ(data, std::string("C:\\Users\\u|C:\\Program Files\\Nimbra\\nimbra.exe|a b|c|d\0", 54));
    EXPECT_EQ(second_start_message("", {}), std::string("\0", 1));
}

TEST(SecondStartMessage, IsReadUpToItsNulAndSplitAtEveryBar) {
    struct Case {
        std::string data;
        std::string working_directory;
        std::vector<std::string> arguments;
    };
    // A lone bar yields one empty argument, while no bar yields none. Data without a NUL is read
    // to its end.
    const std::vector<Case> cases = {
        {std::string("/home/u|/usr/bin/nimbra|a b|c|d\0ignored", 39), "/home/u", {"/usr/bin/nimbra", "a b", "c", "d"}},
        {std::string("\0", 1), "", {}},
        {"no nul at all", "no nul at all", {}},
        {std::string("|\0", 2), "", {""}},
        {"/w\xff|x", "/w\xef\xbf\xbd", {"x"}},  // invalid UTF-8 becomes U+FFFD
    };
    for (const auto& c : cases) {
        const auto start = read_second_start_message(c.data);
        EXPECT_EQ(start.working_directory, c.working_directory) << c.data;
        EXPECT_EQ(start.arguments, c.arguments) << c.data;
    }
}

TEST(SecondStartMessage, WhatIsSentIsWhatIsRead) {
    // No argument here holds a bar, without which the round trip could not be exact; the UTF-8
    // bytes must pass unchanged.
    const std::vector<std::string> arguments = {"C:\\nimbra.exe", "--x", "gr\xc3\xbc\xc3\x9f"};
    const auto start = read_second_start_message(second_start_message("D:\\\xe6\x97\xa5\xe6\x9c\xac", arguments));
    EXPECT_EQ(start.working_directory, "D:\\\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(start.arguments, arguments);
}

}  // namespace
}  // namespace nimbra::platform
