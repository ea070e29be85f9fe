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

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

// Parses an absolute http(s) URL; nothing for relative text, other schemes,
// control characters or a missing host.
UrlHandle parse_http(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) return nullptr;
    const std::string owned(text);
    // Spaces are let through as the browser's own parser would take them.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_ALLOW_SPACE) != CURLUE_OK) return nullptr;
    const auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
    if (!scheme || (*scheme != "http" && *scheme != "https")) return nullptr;
    if (!part(url.get(), CURLUPART_HOST, 0)) return nullptr;
    return url;
}

}  // namespace

std::optional<Origin> http_origin(std::string_view text) {
    const auto url = parse_http(text);
    if (!url) return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME, 0);
    auto host = part(url.get(), CURLUPART_HOST, 0);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{ascii_lower(*scheme), ascii_lower(*host), std::stoi(*port)};
}

std::optional<std::string> normalised_http_url(std::string_view text) {
    const auto url = parse_http(text);
    if (!url) return std::nullopt;
    return part(url.get(), CURLUPART_URL, 0);
}

}  // namespace nimbra
