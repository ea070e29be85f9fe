#include "platform/browser_variable.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

constexpr const char* url = "https://example.org/a?b=1&c=%41";

TEST(BrowserCommands, SplitsTriesInOrderAndPlacesTheAddress) {
    const struct {
        const char* variable;
        std::vector<BrowserCommand> commands;
    } cases[] = {
        {"firefox", {{"firefox", url}}},
        {"firefox:chromium", {{"firefox", url}, {"chromium", url}}},
        // "%s" stands for the address wherever it is; then nothing is appended.
        {"firefox --new-tab %s", {{"firefox", "--new-tab", url}}},
        {"browse --url=%s --new", {{"browse", std::string("--url=") + url, "--new"}}},
        {"twice %s %s", {{"twice", url, url}}},
        // "%%" is a percent sign; other percent signs stay as they are.
        {"tool 100%% %d", {{"tool", "100%", "%d", url}}},
        {"tool %%s", {{"tool", "%s", url}}},
        // Blanks, quotes and backslashes group words; the address stays one argument.
        {"  /opt/web  browser\t-x  ", {{"/opt/web", "browser", "-x", url}}},
        {"'/opt/my browser/run' '%s'", {{"/opt/my browser/run", url}}},
        {"\"/opt/my browser/run\" \"a \\\"b\\\" c\"", {{"/opt/my browser/run", "a \"b\" c", url}}},
        {"/opt/my\\ browser", {{"/opt/my browser", url}}},
        {"a''b \"\"", {{"ab", "", url}}},
        // Empty commands, unclosed quotes and the address as the program are left out.
        {"", {}},
        {":::", {}},
        {" : firefox :", {{"firefox", url}}},
        {"'unclosed:firefox", {{"firefox", url}}},
        {"\"unclosed", {}},
        {"%s:firefox", {{"firefox", url}}},
        {"x%s --flag", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(browser_commands(c.variable, url), c.commands) << c.variable;
}

TEST(BrowserCommands, NothingInTheAddressIsReadAsWordsOrPlaceholders) {
    const std::string tricky = "https://x.example/%s%%'\"\\ ;$(rm -rf ~):b";
    const struct {
        const char* variable;
        BrowserCommand command;
    } cases[] = {
        {"open", {"open", tricky}},
        {"open %s", {"open", tricky}},
        {"open --u=%s", {"open", "--u=" + tricky}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(browser_commands(c.variable, tricky), std::vector<BrowserCommand>{c.command}) << c.variable;
}

}  // namespace
}  // namespace nimbra::platform
