// http_get over libcurl (the Linux build).
#include "update/http_client.hpp"

#include <cstdint>
#include <memory>
#include <new>

#include "common/ascii.hpp"
#include "common/url.hpp"
#include "update/curl_library.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// The cleanup function is reached through the CurlLibrary, so a deleter must be given that pointer
// before its unique_ptr holds a handle.
struct EasyDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
struct ListDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

bool is_success(long status) { return status >= 200 && status <= 299; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// Shared between http_get, which fills in the first four members, and on_body, which updates the
// rest during the transfer. It lives on http_get's stack, and libcurl holds only a pointer to it.
struct Transfer {
    const CurlLibrary* curl = nullptr;
    CURL* easy = nullptr;
    const BodyObserver* observer = nullptr;
    std::size_t limit = 0;
    std::string body;
    std::size_t received = 0;  // kept or not
    curl_off_t expected = -1;  // the Content-Length of a 2xx body, when valid
    bool started = false;
    bool keep = false;  // a 2xx body, which is stored
    bool too_large = false;
};

// libcurl's write callback. Returning anything but the piece's length makes libcurl stop with a
// write error, so each return of 0 below for a non-empty piece ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    // Status and length are read at the first piece, when the headers are already in; later pieces
    // rely on the stored keep and expected.
    if (!transfer.started) {
        transfer.started = true;
        long status = 0;
        transfer.curl->easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        transfer.keep = is_success(status);
        // -1 when the header is missing or not a valid number.
        if (transfer.keep &&
            transfer.curl->easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &transfer.expected) ==
                CURLE_OK &&
            transfer.expected > 0) {
            // The cast is sound because expected is above 0 here. A stated length equal to the
            // limit is still accepted.
            if (static_cast<std::uint64_t>(transfer.expected) > transfer.limit) {
                transfer.too_large = true;
                return 0;  // libcurl then stops with a write error
            }
            try {
                transfer.body.reserve(static_cast<std::size_t>(transfer.expected));
            } catch (const std::exception&) {
                // Within the limit yet beyond what memory holds now: let the
                // buffer grow, and fail when it cannot.
            }
        }
    }
    // Bodies that are not kept count too: an endless error page must not
    // hold the task either.
    transfer.received += length;
    // Checked before the observer and the append, so neither sees a piece that crosses the limit.
    // With a limit of 10, pieces of 6 and 4 bytes pass, and one more byte makes 11 and stops the
    // transfer.
    if (transfer.received > transfer.limit) {
        // Only an oversized 2xx body becomes a refusal. For an error page the flag stays false, so
        // http_get still returns the status, with the write error as body_error.
        transfer.too_large = transfer.keep;
        return 0;
    }
    if (!transfer.keep) return length;
    const std::string_view piece(data, length);
    // An empty std::function throws when called, and http_get's default observer is empty.
    if (*transfer.observer) (*transfer.observer)(piece);
    // The exception is caught here because it must not unwind through libcurl's C frames.
    try {
        transfer.body.append(piece);
    } catch (const std::bad_alloc&) {
        return 0;  // libcurl then reports a write error
    }
    return length;
}

}  // namespace

// Sets up one easy handle, lets on_body collect the body while easy_perform blocks, then sorts the
// outcome: a refusal, a network failure without a status, or a response that may carry a
// body_error.
Result<HttpResponse> http_get(const std::string& url, const HttpOptions& options, std::string_view default_accept,
                              std::size_t body_limit, const BodyObserver& observer) {
    // Said before libcurl's own refusal, which names only the scheme.
    if (options.https_only && written_scheme(url) != "https") return fail(ErrorKind::refused, not_https_message(url));
    NIMBRA_TRY(const CurlLibrary* curl, curl_library());
    std::unique_ptr<CURL, EasyDeleter> easy(curl->easy_init(), EasyDeleter{curl});
    if (!easy) return fail(http_client_not_created_message);

    std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{curl});
    const auto add_header = [&headers, curl](const std::string& line) {
        // slist_append returns the head of the list, the same pointer once the list has entries.
        // Without release, reset would free the list it is about to hold.
        headers.reset(curl->slist_append(headers.release(), line.c_str()));
    };
    bool has_accept = false;
    for (const auto& [name, value] : options.headers) {
        has_accept = has_accept || equals_ignoring_case(name, "Accept");
        std::string line = name;
        line += ": ";
        line += value;
        add_header(line);
    }
    if (!has_accept) add_header("Accept: " + std::string(default_accept));

    // Zeroed so that an empty first byte later means libcurl wrote no message. Like headers and
    // transfer, it must outlive easy_perform, as libcurl keeps only the pointer.
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.curl = curl;
    transfer.easy = easy.get();
    transfer.observer = &observer;
    transfer.limit = body_limit;
    const char* protocols = options.https_only ? "https" : "http,https";

    CURL* e = easy.get();
    curl->easy_setopt(e, CURLOPT_URL, url.c_str());
    curl->easy_setopt(e, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its time-outs, which are process-wide and unsuited to a
    // worker thread.
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_ERRORBUFFER, error_text);
    curl->easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    // An eleventh redirect ends the transfer with an error. The 3xx status has arrived by then, so
    // the caller gets that status and a body_error.
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    // The first address and the redirects have separate protocol lists; setting only this one
    // would leave redirects on libcurl's defaults.
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols);
    curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl->easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl->easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, options.accept_invalid_certificates ? 0L : 1L);
    // 2 makes libcurl require that the certificate names the host; it is independent of the chain
    // check above.
    curl->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, options.accept_invalid_hostnames ? 0L : 2L);
    if (!options.ca_file.empty()) curl->easy_setopt(e, CURLOPT_CAINFO, options.ca_file.c_str());
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    const CURLcode code = curl->easy_perform(e);
    HttpResponse response;
    // Read even after a failure: a status of 0 is how the code below knows that no response
    // arrived.
    curl->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
    // Comes before the look at code, because the stop in on_body also shows up there as a write
    // error and would otherwise be reported as a mere body_error.
    if (transfer.too_large) return fail(ErrorKind::refused, body_too_large_message(body_limit));
    if (code == CURLE_UNSUPPORTED_PROTOCOL && options.https_only) {
        // A redirect to a scheme not allowed: name where it led.
        const char* next = nullptr;
        curl->easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &next);
        if (next != nullptr) return fail(ErrorKind::refused, not_https_message(next));
    }
    // Catches a stored size that differs from the header although libcurl reported success: 80
    // bytes kept of a stated 100 is a body error. An expected of -1 skips the check.
    if (code == CURLE_OK && transfer.keep && transfer.expected >= 0 &&
        transfer.body.size() != static_cast<std::uint64_t>(transfer.expected))
        response.body_error = body_length_message(transfer.body.size(), transfer.expected);
    if (code != CURLE_OK) {
        // The buffer's text is preferred because it tells more about this failure than the fixed
        // text for the code.
        std::string text = error_text[0] != '\0' ? error_text : curl->easy_strerror(code);
        if (response.status == 0) return fail(ErrorKind::network, std::move(text));
        response.body_error = std::move(text);
    }
    // After a broken transfer this holds the part that arrived, so callers must look at body_error
    // before using the body.
    if (is_success(response.status)) response.body = std::move(transfer.body);
    return response;
}

}  // namespace nimbra::update
