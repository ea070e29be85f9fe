#include "update/http_client.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace nimbra::update {
namespace {

using testing::LoopbackServer;

HttpOptions trusting_the_test_authority() {
    HttpOptions options;
    options.user_agent = updater_user_agent();
    options.ca_file = (testing::fixtures() / "ca.pem").string();
    return options;
}

TEST(HttpClient, SendsTheUserAgentAndTheAcceptRule) {
    LoopbackServer server;
    server.reply("/latest.json", {200, "{}"});
    auto options = trusting_the_test_authority();
    ASSERT_TRUE(http_get(server.url("/latest.json"), options, "application/json"));
    options.headers = {{"accept", "text/plain"}, {"X-Extra", "1"}};
    ASSERT_TRUE(http_get(server.url("/latest.json"), options, "application/json"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].user_agent, "nimbra-updater/1.0.1");
    EXPECT_EQ(requests[0].accept, "application/json");
    EXPECT_EQ(requests[1].accept, "text/plain");
}

TEST(HttpClient, HttpsNeedsATrustedCertificateForTheHost) {
    LoopbackServer server(true);
    server.reply("/latest.json", {200, "{\"ok\":1}"});
    const auto trusted = http_get(server.url("/latest.json"), trusting_the_test_authority(), "application/json");
    ASSERT_TRUE(trusted) << trusted.error().message;
    EXPECT_EQ(trusted->status, 200);
    EXPECT_EQ(trusted->body, "{\"ok\":1}");
    EXPECT_TRUE(http_get(server.url("/latest.json", "localhost"), trusting_the_test_authority(), "application/json"));

    // The system's authorities do not know the test authority.
    HttpOptions system_roots;
    system_roots.user_agent = updater_user_agent();
    const auto untrusted = http_get(server.url("/latest.json"), system_roots, "application/json");
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().message.find("certificate"), std::string::npos) << untrusted.error().message;
    EXPECT_EQ(untrusted.error().kind, ErrorKind::network);
    system_roots.accept_invalid_certificates = true;
    EXPECT_TRUE(http_get(server.url("/latest.json"), system_roots, "application/json"));
}

TEST(HttpClient, HostNamesAreVerified) {
    LoopbackServer server(true, "wrong-host");
    server.reply("/latest.json", {200, "{}"});
    auto options = trusting_the_test_authority();
    const auto refused = http_get(server.url("/latest.json"), options, "application/json");
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_EQ(refused.error().kind, ErrorKind::network);
    options.accept_invalid_hostnames = true;
    EXPECT_TRUE(http_get(server.url("/latest.json"), options, "application/json"));
}

TEST(HttpClient, ReportsTheStatusAndKeepsOnlySuccessfulBodies) {
    LoopbackServer server;
    server.reply("/gone", {410, "<html>gone</html>", "text/html"});
    server.reply("/empty", {204, ""});
    for (const auto& [path, status] : {std::pair{"/gone", 410L}, {"/empty", 204L}, {"/missing", 404L}}) {
        const auto response = http_get(server.url(path), trusting_the_test_authority(), "application/json");
        ASSERT_TRUE(response) << path;
        EXPECT_EQ(response->status, status) << path;
        EXPECT_EQ(response->body, "") << path;
    }
}

TEST(HttpClient, TheObserverSeesEveryByteBeforeItIsStored) {
    LoopbackServer server;
    std::string package(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 7 + i / 251);
    server.reply("/package", {200, package, "application/octet-stream"});
    std::string observed;
    int pieces = 0;
    const auto response = http_get(server.url("/package"), trusting_the_test_authority(), "application/octet-stream",
                                   [&](std::string_view piece) {
                                       observed += piece;
                                       ++pieces;
                                   });
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, package);
    EXPECT_EQ(observed, package);
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(server.requests().back().accept, "application/octet-stream");
}

TEST(HttpClient, AnUnreachableServerIsATransportError) {
    const auto response = http_get(testing::unreachable_url("/x"), trusting_the_test_authority(), "application/json");
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().message.find("127.0.0.1"), std::string::npos) << response.error().message;
    EXPECT_EQ(response.error().kind, ErrorKind::network);
}

TEST(HttpClient, ABodyThatBreaksOffIsAnErrorAfterTheStatus) {
    testing::OneShotServer server("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n", "abc");
    const auto response = http_get(server.url("/p"), trusting_the_test_authority(), "application/octet-stream");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 200);
    ASSERT_TRUE(response->body_error);
    EXPECT_NE(response->body_error->find("97 bytes remaining"), std::string::npos) << *response->body_error;
}

TEST(HttpClient, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(500), "Internal Server Error");
    EXPECT_EQ(reason_phrase(203), "Non-Authoritative Information");
    EXPECT_EQ(reason_phrase(599), std::nullopt);
}

}  // namespace
}  // namespace nimbra::update
