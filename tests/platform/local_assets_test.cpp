/*
 * Checks the notice pages built into the program: their text, the addresses that lead to them and
 * the Brotli streams they are stored as. Most tests pass a path to read_local_asset and search the
 * unpacked page it returns. One follows the longer route from a load failure to a notice address,
 * then to the path within it, and finally to the line the page gains. The rest test the address
 * check and the decompressor directly, the latter with damaged copies of a stored notice.
 */
#include "platform/local_assets/local_assets.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace nimbra::platform {

// These are declared outside the unnamed namespace below because they are defined elsewhere;
// inside it they would name different functions, local to this file, and the link would fail.
std::span<const std::uint8_t> offline_notice_brotli();
std::span<const std::uint8_t> stopped_notice_brotli();

namespace {

std::string stored_notice() {
    const auto bytes = offline_notice_brotli();
    // The length is passed explicitly because compressed data may contain zero bytes, which would
    // cut a C string short.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(LocalAssets, TheOfflineNoticeIsAStaticDarkPageWithTheMessage) {
    const auto asset = read_local_asset("/index.html");
    ASSERT_TRUE(asset.has_value()) << asset.error().describe();
    EXPECT_EQ(asset->mime_type, "text/html");
    const std::string& page = asset->body;
    for (const char* part :
         {"<title>Nimbra</title>", "background: #0b0e14", "color: #e2e8f0",
          "font-family: system-ui, \"Segoe UI\", sans-serif", "padding: 2rem", "color: #22C55E", "color: #94a3b8",
          "line-height: 1.6", "<p>Couldn't reach the network.<br>Check your connection and reopen Nimbra.</p>",
          "data-nimbra-drag-region"})
        EXPECT_NE(page.find(part), std::string::npos) << part;
    // The page has to be static, so even an inline script fails the test.
    EXPECT_EQ(page.find("<script"), std::string::npos);
    // Stored compressed, not as text.
    EXPECT_LT(offline_notice_brotli().size(), page.size());
    EXPECT_EQ(stored_notice().find("Couldn't"), std::string::npos);
}

// The notice after the page's web process failed again and again: the
// offline notice's look, words of its own, and the way to try again.
TEST(LocalAssets, TheStoppedNoticeLooksLikeTheOfflineNoticeWithItsOwnWords) {
    const auto offline = read_local_asset("/index.html");
    const auto stopped = read_local_asset("/stopped.html");
    ASSERT_TRUE(offline.has_value() && stopped.has_value());
    EXPECT_EQ(stopped->mime_type, "text/html");
    const std::string words =
        "<p>The page stopped working.<br>Press F5, or choose Reload in the tray menu, to try again.</p>";
    EXPECT_NE(stopped->body.find(words), std::string::npos);
    // Finding the new words is not enough: the offline message must also be gone, or the page
    // would give two explanations.
    EXPECT_EQ(stopped->body.find("Couldn't reach the network."), std::string::npos);
    EXPECT_EQ(stopped->body.find("<script"), std::string::npos);
    EXPECT_NE(stopped->body.find("data-nimbra-drag-region"), std::string::npos);
    // Everything but the words is the offline notice's.
    const auto head = offline->body.substr(0, offline->body.find("<p>"));
    // Both pages are compared byte for byte up to their first paragraph, so a change of title or
    // style in one notice has to be made in the other too.
    EXPECT_EQ(stopped->body.substr(0, stopped->body.find("<p>")), head);
    EXPECT_LT(stopped_notice_brotli().size(), stopped->body.size());
}

// What failed, when it was not the network, travels in the notice's query
// and becomes a line of its own below the notice's words, which stay.
TEST(LocalAssets, TheNoticeSaysWhatFailedWhenTheAddressNamesIt) {
    const std::string notice = "<p>Couldn't reach the network.<br>Check your connection and reopen Nimbra.</p>";
    // Only the certificate and name failures add a query and a line. The other three share the
    // plain address, so their page cannot tell them apart.
    const struct {
        LoadFailure failure;
        const char* url;
        const char* line;  // nullptr: none
    } cases[] = {
        {LoadFailure::untrusted_certificate, "nimbra://localhost/index.html?failure=certificate",
         "The service's certificate is not trusted."},
        {LoadFailure::name_resolution, "nimbra://localhost/index.html?failure=name",
         "The service's name could not be found."},
        {LoadFailure::connection, "nimbra://localhost/index.html", nullptr},
        {LoadFailure::timed_out, "nimbra://localhost/index.html", nullptr},
        {LoadFailure::tls, "nimbra://localhost/index.html", nullptr},
    };
    for (const auto& c : cases) {
        const std::string url = offline_notice_url(c.failure);
        EXPECT_EQ(url, c.url);
        const auto asset = read_local_asset(url.substr(local_asset_url("").size()));
        ASSERT_TRUE(asset.has_value()) << url;
        // Without a failure line the notice must be followed directly by a line break, which shows
        // that nothing was put in its place.
        const std::string expected = c.line ? notice + "\n  <p class=\"failure\">" + c.line + "</p>" : notice + "\n";
        EXPECT_NE(asset->body.find(expected), std::string::npos) << url << "\n" << asset->body;
        EXPECT_EQ(asset->body.find("class=\"failure\"") != std::string::npos, c.line != nullptr) << url;
    }
    // Only the names it gives are read; anything else shows the plain notice.
    for (const char* path : {"/index.html?failure=other", "/index.html?failure=", "/index.html?x=1&failure=nam",
                             "/index.html#failure=name", "/index.html?failure=name%00"}) {
        // A value must match a known name in full: nam is too short, and name%00 is not taken as
        // name. Text after # is not part of the query, so a failure named there has no effect.
        const auto asset = read_local_asset(path);
        ASSERT_TRUE(asset.has_value()) << path;
        EXPECT_EQ(asset->body.find("class=\"failure\""), std::string::npos) << path;
    }
    // The parameter is found after another one, and the fragment is cut off first, so the value
    // read is name and not name#f.
    const auto second = read_local_asset("/index.html?x=1&failure=name#f");
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->body.find("could not be found"), std::string::npos);
}

TEST(LocalAssets, PathsOutsideTheSetAreNotFound) {
    // The query and fragment are dropped before the lookup. What remains must match exactly,
    // including case and the leading slash, and / does not stand for the index page.
    const std::vector<std::pair<std::string, bool>> cases{
        {"/index.html", true},
        {"/index.html?retry=1", true},
        {"/index.html#top", true},
        {"/stopped.html", true},
        {"/stopped.html?again=1", true},
        {"/stopped", false},
        {"/", false},
        {"", false},
        {"/index.htm", false},
        {"/../index.html", false},
        {"index.html", false},
        {"/INDEX.HTML", false},
    };
    for (const auto& [path, found] : cases) {
        const auto asset = read_local_asset(path);
        EXPECT_EQ(asset.has_value(), found) << path;
        if (!found) {
            EXPECT_EQ(asset.error().kind, ErrorKind::not_found) << path;
        }
    }
}

TEST(LocalAssets, OnlyTheLocalOriginIsLocal) {
    EXPECT_EQ(local_asset_url("/index.html"), "nimbra://localhost/index.html");
    const std::vector<std::pair<std::string, bool>> cases{
        {"nimbra://localhost/index.html", true},
        {"nimbra://localhost", true},
        {"nimbra://localhost?x", true},
        {"nimbra://localhost.example/index.html", false},
        {"nimbra://localhost:80/index.html", false},
        {"nimbra://user@localhost/index.html", false},
        {"nimbra://other/index.html", false},
        {"http://localhost/index.html", false},
        {"https://nimbra://localhost/", false},
        {"", false},
    };
    for (const auto& [url, local] : cases) EXPECT_EQ(is_local_asset_url(url), local) << url;
}

TEST(LocalAssets, BrokenStreamsAreErrors) {
    const std::string whole = stored_notice();
    // The truncated stream ends before the decoder is done, while the one with trailing bytes is
    // complete but has an x left over. Both must fail, so a partial page or unread input is not
    // accepted as success.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"empty", ""},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"trailing bytes", whole + "x"},
        {"not brotli", std::string("<html>plain text</html>")},
    };
    for (const auto& [name, stream] : cases) {
        const auto out = decompress_brotli(stream);
        ASSERT_FALSE(out.has_value()) << name;
        EXPECT_EQ(out.error().kind, ErrorKind::io) << name;
    }
    // The undamaged stream must still unpack, which shows that the failures above come from the
    // changes made to it.
    EXPECT_TRUE(decompress_brotli(whole).has_value());
}

}  // namespace
}  // namespace nimbra::platform
