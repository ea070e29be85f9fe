/*
 * Checks the two steps of calling into the page: turning text into a single-quoted JavaScript
 * literal, and evaluating a script in the main window alone.
 */
#include "bridge/page_script.hpp"

#include <gtest/gtest.h>

#include "support/test_app.hpp"

namespace nimbra::bridge {
namespace {

TEST(QuoteScriptString, EscapesTheCharactersThatEndOrCutALiteral) {
    // Quotes, backslashes, CR, LF and NUL are escaped; double quotes, tabs and non-ASCII bytes
    // pass unchanged. Texts with a NUL need an explicit length, or they would end there.
    const struct {
        std::string text;
        std::string quoted;
    } cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's", "'it\\'s'"},
        {"a\\b", "'a\\\\b'"},
        {"a\rb\nc", "'a\\rb\\nc'"},
        {"\"\t", "'\"\t'"},
        {"\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9", "'\xE2\x80\xA8\xE2\x80\xA9\xC3\xA9'"},
        {"\\'", "'\\\\\\''"},
        {std::string("\0x", 2), "'\\0x'"},
        {std::string("a\0", 2), "'a\\0'"},
        {std::string("\0\0", 2), "'\\0\\0'"},
        // \0 and a digit would be an octal escape (a syntax error in strict code).
        {std::string("\0" "7", 2), "'\\x007'"},
        {std::string("\0" "0\0", 3), "'\\x000\\0'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote_script_string(c.text), c.quoted);
}

TEST(RunPageScript, EvaluatesInTheMainWindowOrDropsTheScript) {
    testing::TestApp t;
    // There is no main window yet, so the script is dropped without a call to the shell and is not
    // kept for later.
    run_page_script(t.app, "dropped()");
    EXPECT_TRUE(t.shell->calls().empty());

    t.shell->add_window("notif-0", "https://app.brightmoor.net/notify");
    t.shell->add_window("main", "https://app.brightmoor.net/task");
    run_page_script(t.app, "nbUpdateUpToDate('1.0.1')");
    // The other window was added first and still gets nothing, so the target is chosen by label.
    EXPECT_EQ(t.shell->window("main")->scripts, std::vector<std::string>{"nbUpdateUpToDate('1.0.1')"});
    EXPECT_TRUE(t.shell->window("notif-0")->scripts.empty());
}

}  // namespace
}  // namespace nimbra::bridge
