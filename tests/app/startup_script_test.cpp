/*
 * Compares generated JavaScript as plain text; none of it is executed here. The first tests pass a
 * configured address, version, autostart flag and device identifier to build_startup_script and
 * check the whole result, its opening origin test or its quoting. The last test cuts two blocks
 * out of the page authors' guide and requires them to equal what the generators return, so
 * changing a script means changing the guide as well.
 */
#include "app/startup_script.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "signin/callback_answer.hpp"

namespace nimbra::app {
namespace {

constexpr const char* service = "https://app.brightmoor.net";

TEST(BuildStartupScript, IsTheSevenPiecesByteForByteForTheServiceOriginOnly) {
    EXPECT_EQ(build_startup_script(service, "1.0.1", true, "2f1e6c1a-7b9d-4c3e-8a5f-0d1e2f3a4b5c"),
              "if(location.origin==='https://app.brightmoor.net'){"
              "window.__NIMBRA_DESKTOP__=true;window.__NIMBRA_DESKTOP_FRAMELESS__=true;"
              "window.__NIMBRA_VERSION__='1.0.1';window.__NIMBRA_AUTOSTART__=true;"
              "try{localStorage.setItem('brightmoor-todo-device-id','2f1e6c1a-7b9d-4c3e-8a5f-0d1e2f3a4b5c');}"
              "catch(e){}window.addEventListener('keydown',function(e){if(e.key==='F5'||((e.ctrlKey||e.metaKey)"
              "&&(e.key==='r'||e.key==='R'))){e.preventDefault();location.reload();}},true);}");
}

TEST(BuildStartupScript, ComparesTheOriginAsThePageSerialisesIt) {
    const struct {
        std::string configured;
        // The literal expected after ===. The host is lower-cased and a scheme's default port is
        // dropped (443 for https, 80 for http), while a port such as 47821 stays.
        std::string compared;
    } cases[] = {
        {"https://APP.Brightmoor.net", "'https://app.brightmoor.net'"},
        {"https://app.brightmoor.net:443", "'https://app.brightmoor.net'"},
        {"http://127.0.0.1:47821", "'http://127.0.0.1:47821'"},
        {"http://127.0.0.1:80", "'http://127.0.0.1'"},
        // No page has an empty origin (an opaque one reads "null").
        {"not an origin", "''"},
    };
    for (const auto& c : cases) {
        const auto script = build_startup_script(c.configured, "1.0.1", true, "id");
        // rfind limited to position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(script.rfind("if(location.origin===" + c.compared + "){", 0), 0u) << script;
    }
}

TEST(BuildStartupScript, QuotesAHandEditedIdentifierAndWritesFalseUnquoted) {
    // The literal is split after \0 so that the 1 is not read as part of the octal escape, and the
    // length 12 keeps the text from ending at the NUL.
    const auto script = build_startup_script(service, "1.0.1", false, std::string("it's\\odd\r\n\0" "1", 12));
    EXPECT_NE(script.find(";window.__NIMBRA_AUTOSTART__=false;"), std::string::npos);
    EXPECT_NE(script.find("setItem('brightmoor-todo-device-id','it\\'s\\\\odd\\r\\n\\x001');"), std::string::npos);
    EXPECT_EQ(script.find('\0'), std::string::npos);
}

// The guide for the service's page authors shows the scripts exactly as
// Nimbra sends them: each block marked "sent as" is the program's own text.
std::string sent_block(const std::string& guide, const std::string& name) {
    const auto marker = guide.find("<!-- sent as: " + name + " -->\n```js\n");
    if (marker == std::string::npos) return "(no block marked \"" + name + "\")";
    const auto start = guide.find('\n', guide.find("```js", marker)) + 1;
    // Stops before the newline ahead of the closing fence, so the block carries no trailing
    // newline.
    const auto end = guide.find("\n```", start);
    return guide.substr(start, end - start);
}

TEST(PageAuthorsGuide, ShowsTheScriptsExactlyAsSent) {
    std::ifstream in(std::string(NIMBRA_DOCS_DIR) + "/page-authors.md", std::ios::binary);
    ASSERT_TRUE(in) << NIMBRA_DOCS_DIR;
    const std::string guide((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(sent_block(guide, "start-up script"),
              build_startup_script(service, "1.0.1", true, "2f1e6c1a-7b9d-4c3e-8a5f-0d1e2f3a4b5c"));
    EXPECT_EQ(sent_block(guide, "token script"), signin::token_storage_script("<token>", service));
}

}  // namespace
}  // namespace nimbra::app
