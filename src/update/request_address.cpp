#include "update/request_address.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "update/messages.hpp"

namespace nimbra::update {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

Result<UrlHandle> parse(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) return fail(address_out_of_memory_message);
    const std::string owned(text);
    if (const auto code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0); code != CURLUE_OK)
        return fail(ErrorKind::invalid_input, curl_url_strerror(code));
    return url;
}

bool is_c0_or_above_ascii(unsigned char c) { return c < 0x20 || c > 0x7E; }

// The WHATWG percent-encode sets, beyond the C0 controls and non-ASCII
// bytes that all of them contain.
constexpr std::string_view path_set = " \"#<>?`{}";
constexpr std::string_view query_set = " \"#<>'";  // for http and https
constexpr std::string_view fragment_set = " \"<>`";

std::string encode(std::string_view text, std::string_view set) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (is_c0_or_above_ascii(c) || set.find(ch) != std::string_view::npos) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string lower(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// "+" would read as a space in a query; controls and non-ASCII bytes are not
// allowed in a URL as they are.
std::string encode_version(std::string_view version) {
    std::string out;
    constexpr char hex[] = "0123456789ABCDEF";
    for (const char ch : version) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '+' || c < 0x20 || c >= 0x7F) {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

}  // namespace

Result<std::string> serialise_url(std::string_view text) {
    NIMBRA_TRY(const auto url, parse(text));
    CURLU* u = url.get();

    std::string out = lower(part(u, CURLUPART_SCHEME).value_or("")) + "://";
    const auto user = part(u, CURLUPART_USER);
    const auto password = part(u, CURLUPART_PASSWORD);
    if (user || password) {
        out += user.value_or("");
        if (password) out += ":" + *password;
        out += "@";
    }
    out += lower(part(u, CURLUPART_HOST).value_or(""));
    if (const auto port = part(u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) out += ":" + *port;
    out += encode(part(u, CURLUPART_PATH).value_or("/"), path_set);
    if (const auto query = part(u, CURLUPART_QUERY)) out += "?" + encode(*query, query_set);
    if (const auto fragment = part(u, CURLUPART_FRAGMENT)) out += "#" + encode(*fragment, fragment_set);
    return out;
}

Result<std::string> request_address(std::string_view endpoint, const RequestVariables& variables) {
    NIMBRA_TRY(auto address, serialise_url(endpoint));
    const std::string version = encode_version(variables.current_version);
    const std::pair<std::string_view, const std::string*> replacements[] = {
        {"%7B%7Bcurrent_version%7D%7D", &version},
        {"%7B%7Btarget%7D%7D", &variables.target},
        {"%7B%7Barch%7D%7D", &variables.arch},
        {"%7B%7Bbundle_type%7D%7D", &variables.bundle_type},
        {"{{current_version}}", &version},
        {"{{target}}", &variables.target},
        {"{{arch}}", &variables.arch},
        {"{{bundle_type}}", &variables.bundle_type},
    };
    for (const auto& [name, value] : replacements) replace_all(address, name, *value);

    NIMBRA_TRY(const auto parsed, parse(address));
    auto result = part(parsed.get(), CURLUPART_URL);
    if (!result) return fail(ErrorKind::invalid_input, address_not_written_message);
    return *result;
}

}  // namespace nimbra::update
