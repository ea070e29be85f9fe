/*
 * Checks how a command row turns a decoded query into typed handler arguments. read_arguments
 * gives one value for each parameter, in the row's order and not the query's, or nothing at all
 * when a required value is absent. The command helper builds such a row from a function and its
 * read_ descriptions, and its handler unpacks the value list into that function's parameters.
 */
#include "bridge/command_table.hpp"

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace nimbra::bridge {
namespace {

TEST(ReadArguments, FollowsEachParametersPickAndFallback) {
    // A parameter with no fallback is required for first and last, but a switch cannot fail:
    // absence reads as false. A key without a value counts as present, so "?a" gives the empty
    // string and not the fallback "f".
    const struct {
        const char* url;
        std::vector<Parameter> parameters;
        // No value means that the read failed; an empty list is the successful result for a
        // command without parameters.
        std::optional<std::vector<Argument>> read;
    } cases[] = {
        {"https://x/?a=1&a=2", {}, std::vector<Argument>{}},
        {"https://x/?a=1&a=2", {{"a", Pick::first, std::nullopt}}, std::vector<Argument>{std::string("1")}},
        {"https://x/?a=1&a=2", {{"a", Pick::last, std::nullopt}}, std::vector<Argument>{std::string("2")}},
        {"https://x/?a", {{"a", Pick::first, "f"}}, std::vector<Argument>{std::string()}},
        {"https://x/?b=1", {{"a", Pick::first, "f"}}, std::vector<Argument>{std::string("f")}},
        {"https://x/?b=1", {{"a", Pick::last, ""}}, std::vector<Argument>{std::string()}},
        {"https://x/?b=1", {{"a", Pick::first, std::nullopt}}, std::nullopt},
        {"https://x/?a=x&b=1", {{"a", Pick::first, std::nullopt}, {"c", Pick::last, std::nullopt}}, std::nullopt},
        {"https://x/?a=0&a=1", {{"a", Pick::any_equals_one, std::nullopt}}, std::vector<Argument>{true}},
        {"https://x/?a=01&a=+1", {{"a", Pick::any_equals_one, std::nullopt}}, std::vector<Argument>{false}},
        {"https://x/?A=1", {{"a", Pick::any_equals_one, std::nullopt}}, std::vector<Argument>{false}},
        {"https://x/?a=%31", {{"a", Pick::any_equals_one, std::nullopt}}, std::vector<Argument>{true}},
        {"https://x/#?a=1", {{"a", Pick::any_equals_one, std::nullopt}}, std::vector<Argument>{false}},
        {"https://x/?t=a+b&on=1&t=c",
         {{"t", Pick::last, std::nullopt}, {"on", Pick::any_equals_one, std::nullopt}, {"t", Pick::first, std::nullopt}},
         std::vector<Argument>{std::string("c"), true, std::string("a b")}},
    };
    // Switches compare the decoded text with "1" exactly: "%31" decodes to it and is true, while
    // "01" and "+1", which decodes to a space and 1, are false.
    for (const auto& c : cases) EXPECT_EQ(read_arguments(c.parameters, decode_query(c.url)), c.read) << c.url;
}

TEST(Command, RecordsTheParametersAndHandsTheirValuesToTheHandler) {
    testing::TestApp t;
    std::string seen;
    // The read_ descriptions must stand in the same order as the function's parameters after the
    // app handle.
    const auto row = command(
        "__nb_x", RunsOn::background_task,
        [&seen](const AppHandle&, const std::string& a, bool on, const std::string& b) {
            seen = a + (on ? "|on|" : "|off|") + b;
        },
        read_first("a"), read_switch("on"), read_last("b", "B"));
    EXPECT_EQ(row.marker, "__nb_x");
    EXPECT_EQ(row.runs_on, RunsOn::background_task);
    EXPECT_EQ(row.parameters, (std::vector<Parameter>{{"a", Pick::first, std::nullopt},
                                                      {"on", Pick::any_equals_one, std::nullopt},
                                                      {"b", Pick::last, "B"}}));
    ASSERT_TRUE(row.handler);
    row.handler(t.app, {std::string("x"), true, std::string("y")});
    EXPECT_EQ(seen, "x|on|y");
    // A table built by hand with too few values runs nothing.
    row.handler(t.app, {std::string("z")});
    EXPECT_EQ(seen, "x|on|y");
}

TEST(Command, AnEmptyFunctionGivesARowWithoutAHandler) {
    // The emptiness has to survive the wrapping, so that a caller can test the handler before
    // running it; calling an empty std::function throws.
    const auto row = command("__nb_x", RunsOn::main_thread, std::function<void(const AppHandle&, bool)>(),
                             read_switch("on"));
    EXPECT_FALSE(row.handler);
    EXPECT_EQ(row.parameters.size(), 1u);
}

}  // namespace
}  // namespace nimbra::bridge
