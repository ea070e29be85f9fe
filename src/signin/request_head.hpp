#pragma once
// Reading the head of an HTTP/1.x request as its bytes come in, for the
// loopback listener: only the request line matters (the callback reads the
// target alone), the header lines just have to end.

#include <cstddef>
#include <string>
#include <string_view>

namespace nimbra::signin {

enum class HeadStatus {
    incomplete,  // no blank line yet, and still within the limits
    complete,    // a well-formed request line and the blank line after the head
    too_long,    // the target, or the head, outgrew its limit
    malformed,   // not an HTTP/1.x request
};

struct RequestHead {
    HeadStatus status = HeadStatus::incomplete;
    // The request target as sent, cut at a "#" (no browser sends a fragment);
    // set only when complete.
    std::string target;
};

// `received` is everything the connection has sent so far. The target may
// hold `max_target` bytes; the header lines after the request line another
// `max_headers`. Empty lines before the request line are skipped, lines may
// end in CR LF or LF alone, and the method is any token.
[[nodiscard]] RequestHead read_request_head(std::string_view received, std::size_t max_target,
                                            std::size_t max_headers);

}  // namespace nimbra::signin
