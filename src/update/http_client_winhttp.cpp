// http_get over WinHTTP (the Windows build), with the system's TLS and
// certificate store. The same rules as the libcurl one: https only unless
// insecure transport allows http, for redirects too; at most 10 redirects;
// the connect and stall time-outs; the body limit, stated or sent.
#include "update/http_client.hpp"

#include <windows.h>
#include <winhttp.h>

#include <charconv>
#include <cstdint>
#include <memory>
#include <new>

#include "common/ascii.hpp"
#include "common/url.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

struct HandleCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

constexpr DWORD max_redirects = 10;

bool is_success(long status) { return status >= 200 && status <= 299; }
bool is_redirect(long status) { return status >= 300 && status <= 399; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// WinHTTP's own text for its error codes (they live in winhttp.dll's
// message table, not the system's), else the system's, else the number.
std::string error_text(DWORD error) {
    wchar_t* text = nullptr;
    const auto from = [&](DWORD flags, const void* module) {
        return FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | flags, module, error, 0,
                              reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    };
    DWORD length = 0;
    if (error >= WINHTTP_ERROR_BASE && error <= WINHTTP_ERROR_LAST)
        length = from(FORMAT_MESSAGE_FROM_HMODULE, GetModuleHandleW(L"winhttp.dll"));
    if (length == 0) length = from(FORMAT_MESSAGE_FROM_SYSTEM, nullptr);
    std::string result;
    if (length != 0 && text != nullptr) {
        result = narrow(std::wstring_view(text, length));
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
            result.pop_back();
    }
    if (text != nullptr) LocalFree(text);
    if (result.empty()) result = "WinHTTP error " + std::to_string(error);
    return result;
}

std::string last_error_text() { return error_text(GetLastError()); }

// One header of the final response, or nothing.
std::optional<std::wstring> query_header(HINTERNET request, DWORD which) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::nullopt;
    value.resize(size / sizeof(wchar_t));
    return value;
}

// A valid Content-Length (digits only, fits), or -1.
std::int64_t content_length(HINTERNET request) {
    const auto value = query_header(request, WINHTTP_QUERY_CONTENT_LENGTH);
    if (!value || value->empty()) return -1;
    const auto text = narrow(*value);
    std::int64_t length = -1;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    if (error != std::errc() || end != text.data() + text.size() || length < 0) return -1;
    return length;
}

bool set_option(HINTERNET handle, DWORD option, DWORD value) {
    return WinHttpSetOption(handle, option, &value, sizeof value) != FALSE;
}

struct Body {
    std::string kept;
    std::uint64_t received = 0;  // kept or not
    bool too_large = false;
    std::optional<std::string> error;
};

// Reads the body to its end. Bodies that are not kept count against the
// limit too: an endless error page must not hold the task either.
Body read_body(HINTERNET request, bool keep, std::int64_t expected, std::size_t limit,
               const BodyObserver& observer) {
    Body body;
    if (keep && expected > 0) {
        if (static_cast<std::uint64_t>(expected) > limit) {
            body.too_large = true;
            return body;
        }
        try {
            body.kept.reserve(static_cast<std::size_t>(expected));
        } catch (const std::exception&) {
            // Within the limit yet beyond what memory holds now: let the
            // buffer grow, and fail when it cannot.
        }
    }
    char buffer[64 * 1024];
    while (true) {
        DWORD got = 0;
        if (!WinHttpReadData(request, buffer, sizeof buffer, &got)) {
            body.error = last_error_text();
            return body;
        }
        if (got == 0) return body;
        body.received += got;
        if (body.received > limit) {
            body.too_large = keep;
            if (!keep) body.error = body_too_large_message(limit);
            return body;
        }
        if (!keep) continue;
        const std::string_view piece(buffer, got);
        if (observer) observer(piece);
        try {
            body.kept.append(piece);
        } catch (const std::bad_alloc&) {
            body.error = "out of memory";
            return body;
        }
    }
}

}  // namespace

Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options, std::string_view default_accept,
                              std::size_t body_limit, const BodyObserver& observer) {
    if (options.https_only && written_scheme(url) != "https") return fail(ErrorKind::refused, not_https_message(url));
    // A CA file is for test and stand-in services; WinHTTP trusts the
    // system's store alone, so it cannot be honoured: say so rather than
    // trust more or less than asked.
    if (!options.ca_file.empty())
        return fail(ErrorKind::unsupported, "a certificate authority file is not supported on Windows");

    const auto wide_url = widen(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide_url.c_str(), static_cast<DWORD>(wide_url.size()), 0, &parts))
        return fail(ErrorKind::network, last_error_text());
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;

    const Handle session(WinHttpOpen(widen(options.user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return fail(http_client_not_created_message);
    // Name resolution has no time-out of its own, as with libcurl's connect
    // time-out covering it only in part; sending and each read may stall
    // for low_speed_time.
    const auto connect_ms = static_cast<int>(options.connect_timeout.count() * 1000);
    const auto stall_ms = static_cast<int>(options.low_speed_time.count() * 1000);
    if (!WinHttpSetTimeouts(session.get(), 0, connect_ms, stall_ms, stall_ms))
        return fail(http_client_not_created_message);

    const Handle connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return fail(ErrorKind::network, last_error_text());
    const Handle request(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) return fail(ErrorKind::network, last_error_text());

    // An https address never leads to http unless insecure transport allows
    // it: WinHTTP then hands us the redirect itself, refused below.
    set_option(request.get(), WINHTTP_OPTION_REDIRECT_POLICY,
               options.https_only ? WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP
                                  : WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS);
    set_option(request.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, max_redirects);
    DWORD security = 0;
    if (options.accept_invalid_certificates)
        security |= SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID |
                    SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE;
    if (options.accept_invalid_hostnames) security |= SECURITY_FLAG_IGNORE_CERT_CN_INVALID;
    if (secure && security != 0) set_option(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, security);

    std::wstring headers;
    bool has_accept = false;
    for (const auto& [name, value] : options.headers) {
        has_accept = has_accept || equals_ignoring_case(name, "Accept");
        headers += widen(name) + L": " + widen(value) + L"\r\n";
    }
    if (!has_accept) headers += L"Accept: " + widen(default_accept) + L"\r\n";

    if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return fail(ErrorKind::network, last_error_text());

    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return fail(ErrorKind::network, last_error_text());
    response.status = static_cast<long>(status);
    if (options.https_only && is_redirect(response.status)) {
        // A redirect handed back under the https-only policy: name where it led.
        if (const auto location = query_header(request.get(), WINHTTP_QUERY_LOCATION);
            location && written_scheme(narrow(*location)) != "https")
            return fail(ErrorKind::refused, not_https_message(narrow(*location)));
    }

    const bool keep = is_success(response.status);
    const auto expected = keep ? content_length(request.get()) : -1;
    auto body = read_body(request.get(), keep, expected, body_limit, observer);
    if (body.too_large) return fail(ErrorKind::refused, body_too_large_message(body_limit));
    if (body.error) {
        response.body_error = std::move(body.error);
    } else if (keep && expected >= 0 && body.kept.size() != static_cast<std::uint64_t>(expected)) {
        response.body_error = body_length_message(body.kept.size(), expected);
    }
    if (keep) response.body = std::move(body.kept);
    return response;
}

}  // namespace nimbra::update
