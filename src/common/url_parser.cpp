// The URL Standard's basic URL parser, for absolute URLs (no base URL, no
// state override), over UTF-8 bytes: every character it decides on is ASCII,
// and percent-encoding the bytes of a character is encoding the character.

#include <algorithm>

#include "common/ascii.hpp"
#include "common/percent_encode.hpp"
#include "common/url.hpp"
#include "common/url_host.hpp"
#include "common/utf8.hpp"

namespace nimbra {
namespace {

// The percent-encode sets beyond the C0 controls and non-ASCII bytes that
// percent_encode always encodes.
constexpr std::string_view fragment_set = " \"<>`";
// None of these sets holds '%', so an escape already in the input, such as %20, passes through
// unchanged instead of becoming %2520.
constexpr std::string_view query_set = " \"#<>";
constexpr std::string_view special_query_set = " \"#<>'";
constexpr std::string_view path_set = " \"#<>?^`{}";
constexpr std::string_view userinfo_set = " \"#<>?^`{}/:;=@[\\]|";

// Bytes reach the steps as unsigned values 0 to 255, so -1 can't collide with one, not even with
// 0xFF.
constexpr int end_of_input = -1;

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "file" is named apart because it is special yet has no default port.
bool is_special(std::string_view scheme) { return scheme == "file" || default_port(scheme).has_value(); }

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(text[0])) &&
           (text[1] == ':' || text[1] == '|');
}

bool is_normalised_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

bool is_single_dot(std::string_view segment) { return segment == "." || ascii_lower(segment) == "%2e"; }

// A dot may arrive escaped in either case, so "%2E." also counts as "..", and an escape can't hide
// a step up the path.
bool is_double_dot(std::string_view segment) {
    const auto lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Leading and trailing C0 controls and spaces dropped, tabs and line breaks
// removed, invalid UTF-8 replaced as a browser's string would hold it.
std::string preprocess(std::string_view text) {
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and would
    // be stripped as if they were controls.
    const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text)
        if (c != '\t' && c != '\n' && c != '\r') kept.push_back(c);
    return utf8_decode_lossy(kept);
}

enum class State {
    scheme_start,
    scheme,
    special_authority_slashes,
    special_authority_ignore_slashes,
    path_or_authority,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
};

// A state machine that reads one byte per step. A step that meets a byte belonging to the next
// state switches state_ and calls back_up(), so the loop in run() delivers the same byte again.
// Text gathers in buffer_ until a delimiter shows what it was, then moves into url_. An instance
// serves one run, since run() moves url_ out and resets nothing.
class Parser {
public:
    explicit Parser(std::string input) : input_(std::move(input)) {}

    // The extra step at the end of the input lets each state flush what it has gathered. A step
    // that backs up there has already changed state, so the end is delivered again to the new
    // state and the loop still finishes.
    Result<Url> run() {
        // One step past the end, where c is the end of the input.
        for (pointer_ = 0; pointer_ <= input_.size(); ++pointer_) NIMBRA_TRY_VOID(step(c()));
        return std::move(url_);
    }

private:
    [[nodiscard]] int c() const {
        return pointer_ < input_.size() ? static_cast<unsigned char>(input_[pointer_]) : end_of_input;
    }
    [[nodiscard]] std::string_view remaining() const {
        return pointer_ + 1 < input_.size() ? std::string_view(input_).substr(pointer_ + 1) : std::string_view();
    }
    [[nodiscard]] bool special() const { return is_special(url_.scheme); }
    // A backslash ends a segment only under a special scheme; elsewhere it is an ordinary
    // character.
    [[nodiscard]] bool ends_segment(int ch) const {
        return ch == end_of_input || ch == '/' || ch == '?' || ch == '#' || (special() && ch == '\\');
    }
    void back_up() { --pointer_; }  // wraps below 0 only to be incremented again

    static Result<void> failure(const char* reason) { return fail(ErrorKind::invalid_input, reason); }

    // A file path holding only a drive, such as "C:", is left alone, so ".." can't climb above the
    // drive. An empty path stays empty.
    void shorten_path() {
        if (url_.scheme == "file" && url_.path.size() == 1 && is_normalised_windows_drive_letter(url_.path[0])) return;
        if (!url_.path.empty()) url_.path.pop_back();
    }

    Result<void> step(int ch);
    Result<void> scheme_start_step(int ch);
    Result<void> scheme_step(int ch);
    void slashes_step(int ch);
    void file_step(int ch);
    void path_start_step(int ch);
    void opaque_path_step(int ch);
    void query_step(int ch);
    Result<void> authority_step(int ch);
    Result<void> host_step(int ch);
    Result<void> port_step(int ch);
    Result<void> file_host_step(int ch);
    Result<void> path_step(int ch);
    void start_query_or_fragment(int ch);

    std::string input_;
    // The loop increments this after each step, so a step that moves it must leave it one before
    // the byte to be read next.
    std::size_t pointer_ = 0;
    State state_ = State::scheme_start;
    // Each state must leave this empty for the next one. The exception is a drive letter found by
    // file_host_step, which path_step takes over as its first segment.
    std::string buffer_;
    bool at_sign_seen_ = false;
    bool inside_brackets_ = false;
    // Stays set across later '@' signs, so once a ':' has been seen, all further credentials text
    // goes to the password.
    bool password_token_seen_ = false;
    Url url_;
};

void Parser::start_query_or_fragment(int ch) {
    if (ch == '?') {
        url_.query = "";
        state_ = State::query;
    } else if (ch == '#') {
        url_.fragment = "";
        state_ = State::fragment;
    }
}

Result<void> Parser::step(int ch) {
    switch (state_) {
        case State::scheme_start: return scheme_start_step(ch);
        case State::scheme: return scheme_step(ch);
        case State::special_authority_slashes:
        case State::special_authority_ignore_slashes:
        case State::path_or_authority: slashes_step(ch); return {};
        case State::authority: return authority_step(ch);
        case State::host: return host_step(ch);
        case State::port: return port_step(ch);
        case State::file:
        case State::file_slash: file_step(ch); return {};
        case State::file_host: return file_host_step(ch);
        case State::path_start: path_start_step(ch); return {};
        case State::path: return path_step(ch);
        case State::opaque_path: opaque_path_step(ch); return {};
        case State::query: query_step(ch); return {};
        case State::fragment:
            if (ch != end_of_input)
                *url_.fragment += percent_encode(std::string(1, static_cast<char>(ch)), fragment_set);
            return {};
    }
    return {};
}

Result<void> Parser::scheme_start_step(int ch) {
    if (!is_ascii_alpha(ch)) return failure("the URL has no scheme");
    buffer_.push_back(ascii_lower(static_cast<char>(ch)));
    state_ = State::scheme;
    return {};
}

// The slashes between a scheme and an authority.
void Parser::slashes_step(int ch) {
    if (state_ == State::special_authority_slashes) {
        if (ch == '/' && remaining().starts_with('/')) {
            ++pointer_;
        } else {
            back_up();
        }
        state_ = State::special_authority_ignore_slashes;
    } else if (state_ == State::special_authority_ignore_slashes) {
        if (ch != '/' && ch != '\\') {
            state_ = State::authority;
            back_up();
        }
    } else if (ch == '/') {  // path or authority
        state_ = State::authority;
    } else {
        state_ = State::path;
        back_up();
    }
}

// The start of a file URL, up to its host.
void Parser::file_step(int ch) {
    if (state_ == State::file) {
        url_.host = "";
        state_ = ch == '/' || ch == '\\' ? State::file_slash : State::path;
        if (state_ == State::path) back_up();
        return;
    }
    if (ch == '/' || ch == '\\') {
        state_ = State::file_host;
    } else {
        state_ = State::path;
        back_up();
    }
}

void Parser::path_start_step(int ch) {
    if (special()) {
        state_ = State::path;
        if (ch != '/' && ch != '\\') back_up();
    } else if (ch == '?' || ch == '#') {
        start_query_or_fragment(ch);
    } else if (ch != end_of_input) {
        state_ = State::path;
        if (ch != '/') back_up();
    }
}

void Parser::opaque_path_step(int ch) {
    if (ch == '?' || ch == '#') {
        start_query_or_fragment(ch);
    } else if (ch == ' ') {
        // A space just before the query or fragment is escaped, because it would become a trailing
        // space, and be stripped on reparsing, if that part were later removed.
        const auto rest = remaining();
        url_.path[0] += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
    } else if (ch != end_of_input) {
        url_.path[0] += percent_encode(std::string(1, static_cast<char>(ch)), "");
    }
}

void Parser::query_step(int ch) {
    if (ch == end_of_input || ch == '#') {
        *url_.query += percent_encode(buffer_, special() ? special_query_set : query_set);
        buffer_.clear();
        if (ch == '#') start_query_or_fragment(ch);
    } else {
        buffer_.push_back(static_cast<char>(ch));
    }
}

Result<void> Parser::scheme_step(int ch) {
    if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
        buffer_.push_back(ascii_lower(static_cast<char>(ch)));
        return {};
    }
    if (ch != ':') return failure("the URL has no scheme");
    url_.scheme = std::move(buffer_);
    // A moved-from string has an unspecified value, so it is cleared before the next state appends
    // to it.
    buffer_.clear();
    if (url_.scheme == "file") {
        state_ = State::file;
    } else if (special()) {
        state_ = State::special_authority_slashes;
    } else if (remaining().starts_with('/')) {
        state_ = State::path_or_authority;
        ++pointer_;
    } else {
        url_.opaque_path = true;
        // opaque_path_step appends to path[0], so that element must exist before the state
        // changes.
        url_.path = {""};
        state_ = State::opaque_path;
    }
    return {};
}

Result<void> Parser::authority_step(int ch) {
    if (ch == '@') {
        // An earlier '@' turned out to belong to the credentials, so it is put back in escaped
        // form. In "a@b@h" the first '@' stores "a", the second stores "%40b", and the username is
        // "a%40b".
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (const char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            (password_token_seen_ ? url_.password : url_.username) += percent_encode(std::string(1, b), userinfo_set);
        }
        buffer_.clear();
        return {};
    }
    if (ends_segment(ch)) {
        if (at_sign_seen_ && buffer_.empty()) return failure("the URL has credentials but no host");
        pointer_ -= buffer_.size() + 1;
        buffer_.clear();
        state_ = State::host;
        return {};
    }
    buffer_.push_back(static_cast<char>(ch));
    return {};
}

Result<void> Parser::host_step(int ch) {
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one starts the
    // port.
    if (ch == ':' && !inside_brackets_) {
        if (buffer_.empty()) return failure("the URL has no host");
        NIMBRA_TRY(url_.host, url_host::parse_host(buffer_, special()));
        buffer_.clear();
        state_ = State::port;
        return {};
    }
    if (ends_segment(ch)) {
        // The delimiter is left for path_start_step, which needs it to tell a path from a query or
        // fragment.
        back_up();
        if (special() && buffer_.empty()) return failure("the URL has no host");
        NIMBRA_TRY(url_.host, url_host::parse_host(buffer_, special()));
        buffer_.clear();
        state_ = State::path_start;
        return {};
    }
    if (ch == '[') inside_brackets_ = true;
    if (ch == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(ch));
    return {};
}

Result<void> Parser::port_step(int ch) {
    if (is_ascii_digit(ch)) {
        buffer_.push_back(static_cast<char>(ch));
        // Leading zeros are allowed, so only the value bounds the length.
        const auto first_digit = buffer_.find_first_not_of('0');
        // At most five significant digits also keeps std::stoul below from throwing on overflow.
        // "000080" passes, and "99999" passes here but fails the value check.
        if (first_digit != std::string::npos && buffer_.size() - first_digit > 5)
            return failure("the port is over 65535");
        return {};
    }
    if (!ends_segment(ch)) return failure("the port is not a number");
    if (!buffer_.empty()) {
        const unsigned long port = std::stoul(buffer_);
        if (port > 65535) return failure("the port is over 65535");
        if (default_port(url_.scheme) != port) url_.port = static_cast<std::uint16_t>(port);
        buffer_.clear();
    }
    state_ = State::path_start;
    back_up();
    return {};
}

Result<void> Parser::file_host_step(int ch) {
    if (ch != end_of_input && ch != '/' && ch != '\\' && ch != '?' && ch != '#') {
        buffer_.push_back(static_cast<char>(ch));
        return {};
    }
    back_up();
    if (is_windows_drive_letter(buffer_)) {
        // The drive letter quirk: the buffer is the path's first segment.
        state_ = State::path;
        return {};
    }
    if (buffer_.empty()) {
        url_.host = "";
    } else {
        NIMBRA_TRY(auto host, url_host::parse_host(buffer_, true));
        url_.host = host == "localhost" ? "" : std::move(host);
        buffer_.clear();
    }
    state_ = State::path_start;
    return {};
}

Result<void> Parser::path_step(int ch) {
    const bool slash = ch == '/' || (special() && ch == '\\');
    if (ch == end_of_input || slash || ch == '?' || ch == '#') {
        if (is_double_dot(buffer_)) {
            shorten_path();
            // A dot segment that ends the path leaves an empty segment, which keeps the trailing
            // slash: "/a/b/.." becomes "/a/". When a slash follows, the next segment supplies the
            // ending, so "/a/b/../c" becomes "/a/c".
            if (!slash) url_.path.emplace_back();
        } else if (is_single_dot(buffer_)) {
            if (!slash) url_.path.emplace_back();
        } else {
            // Only the first segment can be a drive. Rewriting "C|" as "C:" gives shorten_path the
            // one form it recognises.
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path.push_back(std::move(buffer_));
        }
        buffer_.clear();
        start_query_or_fragment(ch);
        return {};
    }
    // Encoding while gathering means the dot checks above see the encoded segment, which is
    // harmless because neither '.' nor '%' is in the set.
    buffer_ += percent_encode(std::string(1, static_cast<char>(ch)), path_set);
    return {};
}

}  // namespace

Result<Url> parse_absolute_url(std::string_view text) { return Parser(preprocess(text)).run(); }

std::string Url::serialised_path() const {
    if (opaque_path) return path.empty() ? std::string() : path[0];
    std::string out;
    for (const auto& segment : path) out.append("/").append(segment);
    return out;
}

std::string Url::href() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without it the path would read as a host.
        out += "/.";
    }
    out += serialised_path();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace nimbra
