/*
 * Checks what a sign-in answer shows and runs in the browser: the two fixed pages, the origin a
 * service page reports, and the script that stores the token there. The script is checked as text
 * once, and otherwise run by Node.js in a small imitation of a page, which records what was stored
 * and how often it was reloaded. These runs need a node command on the path.
 */
#include "signin/callback_answer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>

#include "signin/messages.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::signin {
namespace {

TEST(CallbackPages, AreTheFixedTexts) {
    EXPECT_STREQ(success_page,
                 "<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
                 "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;align-items:center;"
                 "justify-content:center;text-align:center'><div><h2 style='color:#22C55E'>Signed in "
                 "&#10003;</h2><p>You can close this tab and return to Nimbra.</p></div></body>");
    EXPECT_STREQ(failure_page,
                 "<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
                 "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;align-items:center;"
                 "justify-content:center;text-align:center'><div><h2>Sign-in could not be completed.</h2><p>Please "
                 "return to Nimbra and try again.</p></div></body>");
    EXPECT_STREQ(page_content_type, "text/html; charset=utf-8");
}

TEST(ServicePageOrigin, IsWhatThePageSeesAsLocationOrigin) {
    // Browsers report an origin with scheme and host in lower case and without the scheme's
    // default port. So :443 goes for https and :80 for http, while :8443 and :8080 stay. The
    // script compares strings exactly, so a different spelling would keep the token from being
    // stored.
    const struct {
        const char* configured;
        const char* origin;
    } cases[] = {
        {"https://app.brightmoor.net", "https://app.brightmoor.net"},
        {"HTTPS://App.Brightmoor.NET", "https://app.brightmoor.net"},
        {"https://app.brightmoor.net:443", "https://app.brightmoor.net"},
        {"https://app.brightmoor.net:8443", "https://app.brightmoor.net:8443"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http://localhost:80", "http://localhost"},
    };
    for (const auto& c : cases) {
        core::Config config;
        config.service_origin = c.configured;
        EXPECT_EQ(service_page_origin(config), c.origin) << c.configured;
    }
}

TEST(TokenStorageScript, GuardsTheSpecifiedStorageScriptByOrigin) {
    // The reload follows setItem inside the same try, so it happens only when storing worked.
    EXPECT_EQ(token_storage_script("abc", "https://app.brightmoor.net"),
              "if(location.origin==='https://app.brightmoor.net'){try{localStorage.setItem('brightmoor-todo-token',"
              "'abc');location.reload();}catch(e){}}");
}

// Runs the script in Node.js with a stand-in page (location and
// localStorage) of `page_origin`, and returns what the page saw.
nlohmann::json run_in_page(const std::string& script, const std::string& page_origin, bool storage_throws = false) {
    testing::TempFolder folder;
    const auto file = folder.path() / "page.js";
    {
        // The inner block closes the file, and so writes out its buffer, before Node.js reads it.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), &std::fclose);
        // The origin goes in as a JSON string, which is also a valid JavaScript literal. With
        // storage_throws the error is thrown ahead of the assignment, so nothing is recorded as
        // stored.
        const std::string page =
            "'use strict';\n"
            "const seen = {stored: {}, reloads: 0};\n"
            "const location = {origin: " +
            nlohmann::json(page_origin).dump() +
            ", reload() { seen.reloads++; }};\n"
            "const localStorage = {setItem(key, value) {" +
            (storage_throws ? std::string("throw new Error('quota');") : std::string()) +
            " seen.stored[key] = value; }};\n" + script + "\nprocess.stdout.write(JSON.stringify(seen));\n";
        std::fwrite(page.data(), 1, page.size(), out.get());
    }
    // Error output is merged in, so a script with a syntax error, or a missing node, yields text
    // that is not JSON and comes back under "error".
    const std::string command = "node " + file.string() + " 2>&1";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return {{"error", "cannot start node"}};
    std::string output;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) output.append(buffer, got);
    // The false turns off exceptions: text that does not parse gives a discarded value, checked
    // next.
    auto parsed = nlohmann::json::parse(output, nullptr, false);
    if (parsed.is_discarded()) return {{"error", output}};
    return parsed;
}

TEST(TokenStorageScript, StoresAnyTokenExactlyInAServicePage) {
    const std::string origin = "https://app.brightmoor.net";
    // The token ends up in a single-quoted JavaScript string, where a quote, a backslash or a line
    // break would end or change it unless escaped. The token with a NUL gives its length, 8, since
    // a plain literal would stop after "nul".
    const std::string tokens[] = {
        "",
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig",
        "it's",
        "back\\slash",
        "\\'",
        "line\nbreak",
        "cr\rlf\r\n",
        "a'+alert(1)+'b",
        "');localStorage.setItem('brightmoor-todo-token','evil');('",
        "</script><script>alert(1)</script>",
        "\"double\" `back${1}tick`",
        "\xE2\x80\xA8\xE2\x80\xA9",  // U+2028, U+2029
        "\xC3\xA9\xF0\x9F\x94\x91",
        std::string("nul\0byte", 8),
        "%FF",
        "\t\x01\x1F\x7F",
    };
    for (const auto& token : tokens) {
        const auto seen = run_in_page(token_storage_script(token, origin), origin);
        // Has to stop the test first: seen is const, and operator[] with a missing key is
        // undefined on a const object.
        ASSERT_FALSE(seen.contains("error")) << seen.dump();
        // Compares the whole object, so a token that broke out of its string and stored something
        // else under another key would show too.
        EXPECT_EQ(seen["stored"], nlohmann::json({{"brightmoor-todo-token", token}})) << token;
        EXPECT_EQ(seen["reloads"], 1) << token;
    }
}

TEST(TokenStorageScript, DropsTheTokenInAnyOtherPage) {
    const auto script = token_storage_script("secret", "https://app.brightmoor.net");
    // Each origin differs from the right one in one way: another host, the right one as a mere
    // prefix, another scheme, another port, the "null" of an opaque origin, and none at all.
    for (const char* other : {"https://evil.example", "https://app.brightmoor.net.evil.example",
                              "http://app.brightmoor.net", "https://app.brightmoor.net:8443", "null", ""}) {
        const auto seen = run_in_page(script, other);
        ASSERT_FALSE(seen.contains("error")) << seen.dump();
        EXPECT_TRUE(seen["stored"].empty()) << other;
        EXPECT_EQ(seen["reloads"], 0) << other;
    }
}

TEST(TokenStorageScript, SwallowsAStorageFailure) {
    const std::string origin = "http://127.0.0.1:8080";
    const auto seen = run_in_page(token_storage_script("t", origin), origin, true);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    // The error from setItem ends up in the script's catch, so the page sees neither a stored
    // token nor a reload, and no exception reaches Node.js.
    EXPECT_TRUE(seen["stored"].empty());
    EXPECT_EQ(seen["reloads"], 0);
}

}  // namespace
}  // namespace nimbra::signin
