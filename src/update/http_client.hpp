#pragma once
// The updater's HTTP client: one GET at a time over libcurl, blocking the
// calling thread (an update task, never the event loop).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace nimbra::update {

using Header = std::pair<std::string, std::string>;

struct HttpOptions {
    std::string user_agent;
    std::vector<Header> headers;  // extra request headers
    // Certificate and host-name verification stay on unless these say otherwise.
    bool accept_invalid_certificates = false;
    bool accept_invalid_hostnames = false;
    // A PEM file of certificate authorities to trust instead of the system's.
    // Only tests and local stand-in services set it.
    std::string ca_file;
};

struct HttpResponse {
    long status = 0;
    std::string body;  // only for a 2xx status
    // Set when the transfer broke off after the status arrived.
    std::optional<std::string> body_error;
};

// Sees each piece of a 2xx body as it arrives, before it is appended.
using BodyObserver = std::function<void(std::string_view piece)>;

// The User-Agent of every updater request: the component's name/version.
[[nodiscard]] std::string updater_user_agent();

// GETs `url`, following redirects, with `default_accept` as the Accept header
// unless `options.headers` holds one. The whole body goes into one buffer,
// reserved up front from a valid Content-Length. Fails with libcurl's text
// when no status arrived (no connection, TLS failure and the like).
[[nodiscard]] Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options,
                                            std::string_view default_accept,
                                            const BodyObserver& observer = {});

// The standard reason phrase of an HTTP status ("Not Found" for 404), or
// nothing for a code without one.
[[nodiscard]] std::optional<std::string_view> reason_phrase(long status);

}  // namespace nimbra::update
