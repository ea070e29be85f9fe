#include "signin/request_head.hpp"

namespace nimbra::signin {
namespace {

// RFC 9110's tchar.
bool is_token_char(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Anything but controls and the space: bytes above 0x7F are let through, as
// a client that sends the token's UTF-8 unencoded still means it.
bool is_target_char(unsigned char c) { return c > 0x20 && c != 0x7F; }

bool is_version(std::string_view text) {
    return text.size() == 8 && text.starts_with("HTTP/1.") && text[7] >= '0' && text[7] <= '9';
}

std::string_view without_cr(std::string_view line) {
    return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// Method, target and version of a whole request line; false when malformed.
bool read_request_line(std::string_view line, std::string_view& target) {
    const auto first_space = line.find(' ');
    if (first_space == 0 || first_space == std::string_view::npos) return false;
    for (const char c : line.substr(0, first_space))
        if (!is_token_char(static_cast<unsigned char>(c))) return false;
    const auto rest = line.substr(first_space + 1);
    const auto second_space = rest.find(' ');
    if (second_space == 0 || second_space == std::string_view::npos) return false;
    target = rest.substr(0, second_space);
    for (const char c : target)
        if (!is_target_char(static_cast<unsigned char>(c))) return false;
    return is_version(rest.substr(second_space + 1));
}

}  // namespace

RequestHead read_request_head(std::string_view received, std::size_t max_target, std::size_t max_headers) {
    // Room for the method, the spaces and the version around the target.
    constexpr std::size_t line_room = 64;

    std::size_t start = 0;
    while (start < received.size() && (received[start] == '\n' || received[start] == '\r')) ++start;
    // A client may send a line end or two before the request; endless ones are no request.
    if (start > line_room) return {HeadStatus::malformed, {}};
    const auto text = received.substr(start);
    const auto line_end = text.find('\n');
    if (line_end == std::string_view::npos)
        return {text.size() > max_target + line_room ? HeadStatus::too_long : HeadStatus::incomplete, {}};

    std::string_view target;
    if (!read_request_line(without_cr(text.substr(0, line_end)), target)) {
        const auto line = without_cr(text.substr(0, line_end));
        // Only an over-long target is "too long"; a line that is wrong in
        // any other way is no request at all.
        const bool long_line = line.size() > max_target + line_room;
        return {long_line ? HeadStatus::too_long : HeadStatus::malformed, {}};
    }
    if (target.size() > max_target) return {HeadStatus::too_long, {}};

    // The header lines end at the first empty line.
    const auto headers = text.substr(line_end + 1);
    std::size_t at = 0;
    while (true) {
        const auto next = headers.find('\n', at);
        if (next == std::string_view::npos) break;
        if (without_cr(headers.substr(at, next - at)).empty()) {
            return {HeadStatus::complete, std::string(target.substr(0, target.find('#')))};
        }
        at = next + 1;
    }
    return {headers.size() > max_headers ? HeadStatus::too_long : HeadStatus::incomplete, {}};
}

}  // namespace nimbra::signin
