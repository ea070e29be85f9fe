/*
 * Answers questions about URLs in two ways. The origin, normalising and part-by-part functions go
 * through parse_absolute_url and work on its serialised parts, so differences in case or a written
 * default port are gone before anything is compared. The query and scheme helpers only search the
 * raw text.
 */
#include "common/url.hpp"

#include <algorithm>

#include "common/ascii.hpp"

namespace nimbra {
namespace {

std::optional<Url> parse_http(std::string_view text) {
    auto url = parse_absolute_url(text);
    if (!url || (url->scheme != "http" && url->scheme != "https")) return std::nullopt;
    return std::move(*url);
}

// Url keeps a missing user name or password as an empty string; this turns it into an absent part.
std::optional<std::string> unless_empty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

}  // namespace

std::optional<Origin> http_origin(std::string_view text) {
    const auto url = parse_http(text);
    if (!url || !url->host) return std::nullopt;
    const int port = url->port ? *url->port : (url->scheme == "https" ? 443 : 80);
    return Origin{url->scheme, *url->host, port};
}

bool same_http_origin(std::string_view a, std::string_view b) {
    const auto first = http_origin(a);
    const auto second = http_origin(b);
    // Two texts without an http origin are not the same origin, even when the texts are equal.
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
    return url->href();
}

Result<UrlParts> parse_url(std::string_view text) {
    // The cast matters where char is signed: UTF-8 bytes would be negative there and pass for
    // controls.
    const auto control_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; };
    if (std::any_of(text.begin(), text.end(), control_or_space))
        return fail(ErrorKind::invalid_input, "the URL holds a space or a control character");
    NIMBRA_TRY(const auto url, parse_absolute_url(text));
    return UrlParts{
        .scheme = url.scheme,
        .user = unless_empty(url.username),
        .password = unless_empty(url.password),
        .host = url.host,
        .port = url.port ? std::optional<std::string>(std::to_string(*url.port)) : std::nullopt,
        .path = url.serialised_path(),
        .query = url.query,
        .fragment = url.fragment,
        .whole = url.href(),
    };
}

std::optional<std::string_view> query_component(std::string_view url) {
    const auto question = url.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    // A "#" before the "?" starts the fragment: then there is no query.
    const auto hash = url.find('#');
    if (hash != std::string_view::npos && hash < question) return std::nullopt;
    const auto rest = url.substr(question + 1);
    // Later question marks belong to the query: "a?b?c#d" gives "b?c". The result is a view into
    // `url`, and is empty, not absent, for "a?".
    return rest.substr(0, rest.find('#'));
}

std::string written_scheme(std::string_view url) {
    const auto colon = url.find(':');
    // Whatever stands before the colon is returned unchecked, so "example.com:80" gives
    // "example.com".
    if (colon == std::string_view::npos) return {};
    return ascii_lower(url.substr(0, colon));
}

}  // namespace nimbra
