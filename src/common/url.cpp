#include "common/url.hpp"

#include <curl/curl.h>

#include <memory>

#include "common/ascii.hpp"

namespace nimbra {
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

Result<UrlHandle> parse(std::string_view text, unsigned flags) {
    UrlHandle url(curl_url());
    if (!url) return fail("out of memory");
    const std::string owned(text);
    if (const auto code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), flags); code != CURLUE_OK)
        return fail(curl_url_strerror(code));
    return url;
}

// Parses an absolute http(s) URL; nothing for relative text, other schemes,
// control characters or a missing host.
UrlHandle parse_http(std::string_view text) {
    // Spaces are let through as the browser's own parser would take them.
    auto parsed = parse(text, CURLU_ALLOW_SPACE);
    if (!parsed) return nullptr;
    UrlHandle url = std::move(*parsed);
    const auto scheme = part(url.get(), CURLUPART_SCHEME);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return nullptr;
    if (!part(url.get(), CURLUPART_HOST)) return nullptr;
    return url;
}

}  // namespace

std::optional<Origin> http_origin(std::string_view text) {
    const auto url = parse_http(text);
    if (!url) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{ascii_lower(*scheme), ascii_lower(*host), std::stoi(*port)};
}

bool same_http_origin(std::string_view a, std::string_view b) {
    const auto first = http_origin(a);
    const auto second = http_origin(b);
    return first && second && *first == *second;
}

std::string serialise_origin(const Origin& origin) {
    const int default_port = origin.scheme == "https" ? 443 : 80;
    auto text = origin.scheme + "://" + origin.host;
    if (origin.port != default_port) text += ":" + std::to_string(origin.port);
    return text;
}

std::optional<std::string> normalised_http_url(std::string_view text) {
    const auto url = parse_http(text);
    if (!url) return std::nullopt;
    return part(url.get(), CURLUPART_URL);
}

Result<UrlParts> parse_url(std::string_view text) {
    auto url = parse(text, 0);
    if (!url) return url.error();
    CURLU* u = url->get();
    return UrlParts{
        .scheme = part(u, CURLUPART_SCHEME),
        .user = part(u, CURLUPART_USER),
        .password = part(u, CURLUPART_PASSWORD),
        .host = part(u, CURLUPART_HOST),
        .port = part(u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT),
        .path = part(u, CURLUPART_PATH),
        .query = part(u, CURLUPART_QUERY),
        .fragment = part(u, CURLUPART_FRAGMENT),
        .whole = part(u, CURLUPART_URL),
    };
}

std::optional<std::string_view> query_component(std::string_view url) {
    const auto question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    // A "#" before the "?" starts the fragment: then there is no query.
    const auto hash = url.find('#');
    if (hash != std::string_view::npos && hash < question) return std::nullopt;
    const auto rest = url.substr(question + 1);
    return rest.substr(0, rest.find('#'));
}

std::string written_scheme(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos) return {};
    return ascii_lower(url.substr(0, colon));
}

}  // namespace nimbra
