/*
 * Feeds raw request bytes to read_request_head and compares the status and target it returns with
 * a table. The cases run from whole heads to ones cut short, over a limit or malformed. Each call
 * gets the complete text with both limits, and no state passes from one case to the next.
 */
#include "signin/request_head.hpp"

#include <gtest/gtest.h>

namespace nimbra::signin {
namespace {

// A target of exactly 64 bytes passes: "/" and 63 letters. With 64 letters it is 65 bytes and
// too_long, and the 165-byte one is refused although its line has not ended.
constexpr std::size_t max_target = 64;
// "X: " and 128 letters make 131 bytes with no line end, so the answer is too_long and not
// incomplete.
constexpr std::size_t max_headers = 128;

TEST(RequestHead, ReadsTheTargetOfAWholeWellFormedHead) {
    const struct {
        std::string received;
        HeadStatus status;
        std::string target;
    } cases[] = {
        {"GET /?state=s&token=t HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", HeadStatus::complete, "/?state=s&token=t"},
        {"GET / HTTP/1.0\r\n\r\n", HeadStatus::complete, "/"},
        {"GET /x HTTP/1.1\n\n", HeadStatus::complete, "/x"},
        {"\r\nGET /x HTTP/1.1\r\n\r\n", HeadStatus::complete, "/x"},
        {"BREW /?a?b HTTP/1.1\r\n\r\n", HeadStatus::complete, "/?a?b"},
        {"POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", HeadStatus::complete, "/p"},
        {"GET /?token=a#frag HTTP/1.1\r\n\r\n", HeadStatus::complete, "/?token=a"},
        {"GET #?token=a HTTP/1.1\r\n\r\n", HeadStatus::complete, ""},
        {"GET /?token=\xC3\xA9 HTTP/1.1\r\n\r\n", HeadStatus::complete, "/?token=\xC3\xA9"},
        {"GET /" + std::string(max_target - 1, 'a') + " HTTP/1.1\r\n\r\n", HeadStatus::complete,
         "/" + std::string(max_target - 1, 'a')},
        // Not there yet.
        {"", HeadStatus::incomplete, ""},
        {"GET /?state=s", HeadStatus::incomplete, ""},
        {"GET / HTTP/1.1\r\n", HeadStatus::incomplete, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\n", HeadStatus::incomplete, ""},
        {"GET / HTTP/1.1\r\nHost: x\r\n\r", HeadStatus::incomplete, ""},
        // Over a limit.
        {"GET /" + std::string(max_target, 'a') + " HTTP/1.1\r\n\r\n", HeadStatus::too_long, ""},
        {"GET /" + std::string(max_target, 'a') + " HTTP/1.1\r\n", HeadStatus::too_long, ""},
        {"GET /" + std::string(max_target + 100, 'a'), HeadStatus::too_long, ""},
        {"GET / HTTP/1.1\r\nX: " + std::string(max_headers, 'h'), HeadStatus::too_long, ""},
        // No HTTP/1 request.
        {"GET / HTTP/2.0\r\n\r\n", HeadStatus::malformed, ""},
        {"GET / HTTP/1.1 \r\n\r\n", HeadStatus::malformed, ""},
        {"GET /\r\n\r\n", HeadStatus::malformed, ""},
        {"GET  / HTTP/1.1\r\n\r\n", HeadStatus::malformed, ""},
        {" GET / HTTP/1.1\r\n\r\n", HeadStatus::malformed, ""},
        {"G(T / HTTP/1.1\r\n\r\n", HeadStatus::malformed, ""},
        {"GET /a\tb HTTP/1.1\r\n\r\n", HeadStatus::malformed, ""},
        {"GET /\x7F HTTP/1.1\r\n\r\n", HeadStatus::malformed, ""},
        {"get / http/1.1\r\n\r\n", HeadStatus::malformed, ""},
        {std::string(100, '\n') + "GET / HTTP/1.1\r\n\r\n", HeadStatus::malformed, ""},
    };
    for (const auto& c : cases) {
        const auto head = read_request_head(c.received, max_target, max_headers);
        EXPECT_EQ(head.status, c.status) << c.received;
        // Empty for each status but complete. A complete head can have an empty target too, as in
        // "GET #?token=a", so only the status tells them apart.
        EXPECT_EQ(head.target, c.target) << c.received;
    }
}

}  // namespace
}  // namespace nimbra::signin
