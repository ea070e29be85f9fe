/*
 * Runs check_update against local servers and compares the outcome, flattened to one line of text,
 * with the expected one. A test sets replies on a server, opens an updater from a fixture whose
 * installed version is 1.0.1, and points it at one or more endpoints. Covered are the version
 * comparison, the choice of platform entry, the walk from one endpoint to the next, the request
 * sent and trust over HTTPS. Replies must be set before the check that needs them, and a server's
 * request log grows through a test.
 */
#include "update/check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.hpp"

namespace nimbra::update {
namespace {

using testing::LoopbackServer;
using testing::Reply;
using testing::UpdaterFixture;

// Builds one of two manifest shapes. Without platforms_json the address and signature stand at the
// top level; with it they come from the "platforms" object. The text "{}" is not empty, so it
// gives the second shape with no entries, which is how a manifest without a usable platform is
// made.
std::string manifest(const std::string& version, const std::string& platforms_json = "",
                     const std::string& notes = "Fixes") {
    nlohmann::json json = {{"version", version}, {"notes", notes}, {"pub_date", "2024-05-01T12:00:00Z"}};
    if (platforms_json.empty()) {
        json["url"] = "https://u.example/p.exe";
        json["signature"] = "sig";
    } else {
        json["platforms"] = nlohmann::json::parse(platforms_json);
    }
    return json.dump();
}

std::string entries(std::initializer_list<const char*> keys) {
    // Set as an object explicitly: a default json value would be dumped as "null" when there are
    // no keys.
    nlohmann::json platforms = nlohmann::json::object();
    for (const char* key : keys)
        platforms[key] = {{"url", std::string("https://u.example/") + key}, {"signature", std::string("sig-") + key}};
    return platforms.dump();
}

// "none", "update <version> <notes> <url>" or "error [<kind>] <message>".
std::string describe(const Result<std::optional<Update>>& result) {
    if (!result) return "error [" + std::string(kind_name(result.error().kind)) + "] " + result.error().message;
    // The result has two layers: the outer one holds an error or a value, and the value is an
    // optional that is empty when there is nothing to install. The error has to be ruled out
    // first, since this line reads the value.
    if (!*result) return "none";
    const auto& update = **result;
    return "update " + update.new_version + " " + update.notes.value_or("<none>") + " " + update.download_url;
}

// Replaces the endpoints of a newly opened updater, so one fixture can serve many cases and the
// endpoint in its own settings is not asked.
std::string check_with(const std::vector<std::string>& endpoints, UpdaterFixture& fixture) {
    auto updater = fixture.open();
    updater.endpoints = endpoints;
    return describe(check_update(updater));
}

// The installed version is 1.0.1. A pre-release ranks below its release, so 1.0.1-rc.1 is refused
// while 1.0.2-beta.1 is newer. Build metadata counts as newer here, 1.0.1+7 over 1.0.1, although
// SemVer precedence ignores it. Leading "v" letters are dropped, also from the version reported.
TEST(CheckUpdate, DecidesByTheVersionRule) {
    LoopbackServer server;
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    const struct {
        std::string version;
        std::string outcome;
    } cases[] = {
        {"1.0.1", "none"},
        {"1.0.0", "none"},
        {"0.9.0", "none"},
        {"1.0.1-rc.1", "none"},
        {"1.0.2-beta.1", "update 1.0.2-beta.1 Fixes https://u.example/p.exe"},
        {"1.0.1+7", "update 1.0.1+7 Fixes https://u.example/p.exe"},
        {"v1.1.0", "update 1.1.0 Fixes https://u.example/p.exe"},
        {"vv1.2.0", "update 1.2.0 Fixes https://u.example/p.exe"},
    };
    for (const auto& c : cases) {
        // Replaces the reply of the round before at the same path.
        server.reply("/latest.json", {200, manifest(c.version)});
        EXPECT_EQ(check_with({server.url("/latest.json")}, fixture), c.outcome) << c.version;
    }
}

TEST(CheckUpdate, ChoosesThePlatformEntry) {
    LoopbackServer server;
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    // The message names the keys in the order they are tried: the one with the installer kind
    // first, then the plain one. A manifest holding both therefore gives the "-nsis" address.
    const std::string fallback_error =
        "error [not_found] None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` were "
        "found in the response `platforms` object";
    const struct {
        std::string manifest;
        std::string outcome;
    } cases[] = {
        {manifest("1.1.0", entries({"windows-x86_64"})), "update 1.1.0 Fixes https://u.example/windows-x86_64"},
        {manifest("1.1.0", entries({"windows-x86_64", "windows-x86_64-nsis", "linux-x86_64"})),
         "update 1.1.0 Fixes https://u.example/windows-x86_64-nsis"},
        {manifest("1.1.0", entries({"windows-x86_64-msi"})), fallback_error},
        // The platform is chosen even when nothing newer is offered.
        {manifest("1.0.0", entries({"windows-x86_64-msi"})), fallback_error},
        {manifest("1.0.1", entries({"darwin-aarch64"})), fallback_error},
        {manifest("1.0.1", entries({"windows-x86_64"})), "none"},
        {manifest("1.1.0", "{}"), fallback_error},
    };
    for (const auto& c : cases) {
        server.reply("/latest.json", {200, c.manifest});
        EXPECT_EQ(check_with({server.url("/latest.json")}, fixture), c.outcome) << c.manifest;
    }
}

TEST(CheckUpdate, AConfiguredTargetOrAMissingInstallerKindChangesTheKeys) {
    LoopbackServer server;
    server.reply("/latest.json", {200, manifest("1.1.0", entries({"windows-x86_64-nsis"}))});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));

    auto updater = fixture.open();
    // A configured target replaces the whole derived list with this one key. There is no fallback
    // then, and the error names a single platform.
    updater.target = "windows-arm64";
    EXPECT_EQ(platform_keys(updater), std::vector<std::string>{"windows-arm64"});
    EXPECT_EQ(describe(check_update(updater)),
              "error [not_found] the platform `windows-arm64` was not found in the response `platforms` object");
    updater.target = "windows-x86_64-nsis";
    EXPECT_EQ(describe(check_update(updater)), "update 1.1.0 Fixes https://u.example/windows-x86_64-nsis");

    // An empty kind leaves no suffixed key, so the "-nsis" entry the server offers no longer
    // matches. The updater is opened again after the change to take up the new setting.
    fixture.test_app.config->installer_kind = "";
    auto without_kind = fixture.open();
    EXPECT_EQ(platform_keys(without_kind), std::vector<std::string>{"windows-x86_64"});
    EXPECT_EQ(describe(check_update(without_kind)),
              "error [not_found] None of the fallback platforms `[\"windows-x86_64\"]` were found in the response "
              "`platforms` object");
}

TEST(CheckUpdate, TheKeysFollowTheSystemAndHowTheCopyWasInstalled) {
    LoopbackServer server;
    const std::string everything =
        manifest("1.1.0", entries({"windows-x86_64", "windows-x86_64-nsis", "linux-x86_64", "linux-x86_64-deb"}));
    const std::string windows_only = manifest("1.1.0", entries({"windows-x86_64", "windows-x86_64-nsis"}));
    const std::string plain_linux = manifest("1.1.0", entries({"windows-x86_64-nsis", "linux-x86_64"}));
    // The keys expected and the manifest served vary separately, so the same copy is seen taking
    // its exact entry, falling back to the plain one, and failing when only the other system's
    // entries are offered.
    const struct {
        testing::Installation installation;
        std::vector<std::string> keys;
        std::string manifest;
        std::string outcome;
    } cases[] = {
        {testing::windows_nsis,
         {"windows-x86_64-nsis", "windows-x86_64"},
         everything,
         "update 1.1.0 Fixes https://u.example/windows-x86_64-nsis"},
        {testing::linux_deb,
         {"linux-x86_64-deb", "linux-x86_64"},
         everything,
         "update 1.1.0 Fixes https://u.example/linux-x86_64-deb"},
        {testing::linux_deb,
         {"linux-x86_64-deb", "linux-x86_64"},
         plain_linux,
         "update 1.1.0 Fixes https://u.example/linux-x86_64"},
        // A Linux copy never takes a Windows entry.
        {testing::linux_deb,
         {"linux-x86_64-deb", "linux-x86_64"},
         windows_only,
         "error [not_found] None of the fallback platforms `[\"linux-x86_64-deb\", \"linux-x86_64\"]` were found "
         "in the response `platforms` object"},
        {testing::linux_source, {"linux-x86_64"}, everything, "update 1.1.0 Fixes https://u.example/linux-x86_64"},
        {testing::linux_source,
         {"linux-x86_64"},
         windows_only,
         "error [not_found] None of the fallback platforms `[\"linux-x86_64\"]` were found in the response "
         "`platforms` object"},
    };
    for (const auto& c : cases) {
        const std::string name = c.installation.os + "-" + c.installation.kind;
        server.reply("/latest.json", {200, c.manifest});
        // The placeholders go into the settings as they are, and the last check of the loop looks
        // at what they became in the request.
        const auto endpoint = server.url("/latest.json") + "?k={{bundle_type}}&t={{target}}";
        UpdaterFixture fixture(testing::updater_section({endpoint}), c.installation);
        const auto updater = fixture.open();
        EXPECT_EQ(platform_keys(updater), c.keys) << name;
        EXPECT_EQ(describe(check_update(updater)), c.outcome) << name;
        // A copy without an installer kind has no suffixed key, but its request still carries a
        // word for it, "unknown".
        const std::string kind = c.installation.kind.empty() ? "unknown" : c.installation.kind;
        // The server is shared by all cases, so the last request in its log is the one this round
        // made.
        EXPECT_EQ(server.requests().back().target, "/latest.json?k=" + kind + "&t=" + c.installation.os) << name;
    }
}

// The walk goes on after a failed connection, a bad status or a manifest with a missing or doubled
// field, and stops at a 204 or a body that is not JSON. If no endpoint delivers, the remembered
// error is reported. A bad status does not replace one: "/no-version" then "/server-error" still
// reports the missing field, and only bad statuses give the general text.
TEST(CheckUpdate, WalksTheEndpointsWithTheRememberedErrorRules) {
    LoopbackServer server;
    server.reply("/valid", {200, manifest("1.1.0")});
    server.reply("/no-content", {204, ""});
    server.reply("/server-error", {500, "oops", "text/plain"});
    server.reply("/html", {200, "<html><body>maintenance</body></html>", "text/html"});
    // Written as raw text because manifest() always includes a version; the doubled field below
    // needs it too, as a json object holds each key once.
    server.reply("/no-version", {200, R"({"notes":"x","url":"https://u.example/p","signature":"s"})"});
    server.reply("/twice",
                 {200, R"({"version":"1.1.0","version":"1.1.0","url":"https://u.example/p","signature":"s"})"});
    const std::string down = testing::unreachable_url("/down");
    UpdaterFixture fixture(testing::updater_section({server.url("/valid")}));

    const struct {
        std::vector<std::string> endpoints;
        std::string outcome;  // a prefix for transport and decoding errors
        // Paths that must get no request, which proves that the walk stopped before them and did
        // not merely ignore their answers.
        std::vector<std::string> not_asked;
    } cases[] = {
        {{"/no-content", "/valid"}, "none", {"/valid"}},
        {{"/missing"}, "error [network] Could not fetch a valid release JSON from the remote", {}},
        {{"/server-error"}, "error [network] Could not fetch a valid release JSON from the remote", {}},
        {{"/server-error", "/missing"}, "error [network] Could not fetch a valid release JSON from the remote", {}},
        {{"down", "/valid"}, "update 1.1.0 Fixes https://u.example/p.exe", {}},
        {{"/no-version", "/server-error"}, "error [invalid_input] missing field `version`", {}},
        {{"/no-version", "/valid"}, "update 1.1.0 Fixes https://u.example/p.exe", {}},
        {{"/twice", "/server-error"}, "error [invalid_input] duplicate field `version`", {}},
        {{"/html", "/valid"}, "error [invalid_input] error decoding response body: ", {"/valid"}},
        {{"/valid", "/no-content"}, "update 1.1.0 Fixes https://u.example/p.exe", {"/no-content"}},
        {{"down", "/server-error"}, "error [network] Failed to connect to 127.0.0.1", {}},
        {{"down"}, "error [network] Failed to connect to 127.0.0.1", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> endpoints;
        // "down" is a marker in the table, not a path: it becomes the unreachable address, while
        // the rest are paths on the server.
        for (const auto& endpoint : c.endpoints) endpoints.push_back(endpoint == "down" ? down : server.url(endpoint));
        // The log still holds the requests of earlier cases, so only entries from this index on
        // belong to this one. Without it, a "/valid" asked two rounds ago would count as asked
        // now.
        const auto before = server.requests().size();
        const auto outcome = check_with(endpoints, fixture);
        // Compares the beginning only, since transport and decoding errors go on with details that
        // are not fixed here.
        EXPECT_TRUE(outcome.starts_with(c.outcome)) << outcome << " for " << c.endpoints.front();
        for (const auto& path : c.not_asked) {
            std::size_t asked = 0;
            const auto requests = server.requests();
            for (std::size_t i = before; i < requests.size(); ++i)
                if (requests[i].target == path) ++asked;
            EXPECT_EQ(asked, 0u) << path << " was asked";
        }
    }
}

// The head promises 500 bytes and the body stops after 19. Unlike a connection that cannot be
// made, a transfer that breaks off ends the walk, so the valid second endpoint must see no
// request.
TEST(CheckUpdate, AManifestThatBreaksOffStopsTheCheck) {
    testing::OneShotServer broken("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n",
                                  R"({"version":"1.1.0",)");
    LoopbackServer server;
    server.reply("/valid", {200, manifest("1.1.0")});
    UpdaterFixture fixture(testing::updater_section({server.url("/valid")}));
    const auto outcome = check_with({broken.url("/latest.json"), server.url("/valid")}, fixture);
    EXPECT_TRUE(outcome.starts_with("error [network] transfer closed")) << outcome;
    EXPECT_EQ(server.hits("/valid"), 0u);
}

TEST(CheckUpdate, RequestsTheTemplatedAddress) {
    LoopbackServer server;
    server.reply("/latest.json", {200, manifest("1.0.1")});
    // Target and arch are separate placeholders, "windows" and "x86_64", joined here by the dash
    // in the template itself.
    const auto endpoint = server.url("/latest.json") + "?v={{current_version}}&t={{target}}-{{arch}}&k={{bundle_type}}";
    UpdaterFixture fixture(testing::updater_section({endpoint}));
    EXPECT_EQ(describe(check_update(fixture.open())), "none");
    // Stops the test if there is no request, as the lines below index the first one.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/latest.json?v=1.0.1&t=windows-x86_64&k=nsis");
    EXPECT_EQ(server.requests()[0].accept, "application/json");
    EXPECT_EQ(server.requests()[0].user_agent, "nimbra-updater/1.0.1");
}

TEST(CheckUpdate, NotesMayBeAbsent) {
    LoopbackServer server;
    // A null is read as no notes at all, not as an empty text or an error. The manifest is raw
    // text because manifest() can only write a string there.
    server.reply("/latest.json",
                 {200, R"({"version":"1.1.0","notes":null,"url":"https://u.example/p.exe","signature":"s"})"});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    const auto result = check_update(fixture.open());
    // Both layers are checked before the update is read: no error, and an update present.
    ASSERT_TRUE(result && *result);
    EXPECT_FALSE((*result)->notes);
    EXPECT_EQ((*result)->current_version, "1.0.1");
    EXPECT_EQ((*result)->signature, "s");
}

TEST(CheckUpdate, OverHttpsTheServerMustBeTrusted) {
    // Serves over HTTPS with a certificate that the fixture's ca_file makes acceptable, so the
    // first check succeeds.
    LoopbackServer server(true);
    server.reply("/latest.json", {200, manifest("1.1.0")});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}, testing::pubkey_setting(), false));
    EXPECT_EQ(describe(check_update(fixture.open())), "update 1.1.0 Fixes https://u.example/p.exe");

    auto system_roots = fixture.open();
    // The same server and manifest, but without the CA file its certificate has nothing to vouch
    // for it. Only this setting differs from the check that passed.
    system_roots.http.ca_file.clear();
    const auto refused = describe(check_update(system_roots));
    EXPECT_TRUE(refused.starts_with("error [network] ")) << refused;
    // Asks for the word "certificate", since the network kind alone would also fit a server that
    // could not be reached.
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
}

}  // namespace
}  // namespace nimbra::update
