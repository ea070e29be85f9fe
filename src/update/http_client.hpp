#pragma once
// The updater's HTTP client: one GET at a time, blocking the calling thread
// (an update task, never the event loop). Over libcurl on Linux
// (http_client_curl.cpp) and WinHTTP on Windows (http_client_winhttp.cpp).

#include <chrono>
#include <cstddef>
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
    // Only tests and local stand-in services set it; WinHTTP trusts the
    // system's store alone and refuses a request that names one.
    std::string ca_file;
    // Every address, the first and each redirect's, must be https; off only
    // with insecure transport, which lets http through as well.
    bool https_only = true;
    // A server that does not take the connection within connect_timeout, or
    // that sends less than a byte a second for low_speed_time, ends the
    // request with libcurl's text for it (WinHTTP: one that sends nothing
    // for low_speed_time, with WinHTTP's text): no request waits forever.
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds low_speed_time{30};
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
// reserved up front from a valid Content-Length. Fails with the library's text
// when no status arrived (no connection, TLS failure, time-out and the
// like), and with a refusal for an address of a scheme `options` does not
// allow (redirects included) or a body of more than `body_limit` bytes,
// stated or sent; never more than `body_limit` bytes are reserved. A body
// cut short of its Content-Length is a body error.
[[nodiscard]] Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options,
                                            std::string_view default_accept, std::size_t body_limit,
                                            const BodyObserver& observer = {});

// The standard reason phrase of an HTTP status ("Not Found" for 404), or
// nothing for a code without one.
[[nodiscard]] std::optional<std::string_view> reason_phrase(long status);

}  // namespace nimbra::update
