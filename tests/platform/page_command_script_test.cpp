/*
 * Checks the pieces by which a page's navigation becomes a command: the test that tells a command
 * address from an ordinary one, the reader of the two-line message naming sender and target, and
 * the script that watches navigations in the page. A list of markers goes into both the address
 * test and the script.
 */
#include "platform/page_command_script.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform {
namespace {

const std::vector<std::string> markers = {"__nb_notify", "__nb_win_close"};

TEST(PageCommandScript, TellsCommandAddressesByTheirMarkers) {
    // A marker counts wherever it stands in the address, be it query, fragment or data text, and
    // case matters. With no markers nothing is a command.
    const struct {
        std::vector<std::string> markers;
        std::string url;
        bool command;
    } cases[] = {
        {markers, "https://app.brightmoor.net/__nb_notify?title=x", true},
        {markers, "https://app.brightmoor.net/task#__nb_win_close", true},
        {markers, "data:text/html,__nb_notify", true},
        {markers, "https://app.brightmoor.net/__NB_NOTIFY", false},
        {markers, "https://app.brightmoor.net/__nb_win_min", false},
        {markers, "", false},
        {{}, "https://app.brightmoor.net/__nb_notify", false},
        // An empty marker would make every address a command.
        {{""}, "https://app.brightmoor.net/task", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_command_address(c.markers, c.url), c.command) << c.url;
}

TEST(PageCommandScript, ReadsASenderAndATargetAndNothingElse) {
    // The text must hold exactly one newline with something on both sides; a second newline, even
    // a trailing one, rejects it. Nothing is trimmed, so a carriage return stays at the end of the
    // sender.
    const struct {
        std::string text;
        std::optional<PageCommandMessage> message;
    } cases[] = {
        {"https://a/task\nhttps://a/__nb_notify", PageCommandMessage{"https://a/task", "https://a/__nb_notify"}},
        {"s\nu", PageCommandMessage{"s", "u"}},
        {"https://a/task", std::nullopt},
        {"https://a/task\n", std::nullopt},
        {"\nhttps://a/__nb_notify", std::nullopt},
        {"\n", std::nullopt},
        {"", std::nullopt},
        {"https://a/task\nhttps://a/__nb_notify\n", std::nullopt},
        {"https://a/task\nhttps://b/\nhttps://a/__nb_notify", std::nullopt},
        {"https://a/task\r\nhttps://a/__nb_notify", PageCommandMessage{"https://a/task\r", "https://a/__nb_notify"}},
    };
    for (const auto& c : cases) {
        const auto message = read_page_command_message(c.text);
        // Ends the test on a mismatch, so past the next line both optionals hold a message.
        ASSERT_EQ(message.has_value(), c.message.has_value()) << c.text;
        if (!message) continue;
        EXPECT_EQ(message->sender_url, c.message->sender_url) << c.text;
        EXPECT_EQ(message->url, c.message->url) << c.text;
    }
}

TEST(PageCommandScript, RunsThePreludeFirstAndHoldsEachMarkerAsALiteral) {
    const auto script = page_command_script("var post = send;", {"__nb_a", "it's\\<\n"});
    EXPECT_TRUE(script.starts_with("(function () {\n  var post = send;\n")) << script;
    EXPECT_NE(script.find(R"(var markers = ['__nb_a', 'it\'s\\\u003c\u000a'];)"), std::string::npos) << script;
    EXPECT_NE(script.find("navigation.addEventListener('navigate'"), std::string::npos);
    EXPECT_NE(script.find("e.preventDefault();"), std::string::npos);
    EXPECT_TRUE(script.ends_with("})();")) << script;
    EXPECT_NE(page_command_script("", {}).find("var markers = [];"), std::string::npos);
}

}  // namespace
}  // namespace nimbra::platform
