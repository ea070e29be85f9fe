#include "platform/local_assets/local_assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace nimbra::platform {

// Generated at build time from dist/ (see CMakeLists.txt).
std::span<const std::uint8_t> offline_notice_brotli();
std::span<const std::uint8_t> stopped_notice_brotli();

namespace {

// Cuts at whichever mark comes first: "/index.html?a#b" gives "/index.html". The result views the
// caller's characters and must not outlive them.
std::string_view path_only(std::string_view path) {
    const auto end = path.find_first_of("?#");
    return end == std::string_view::npos ? path : path.substr(0, end);
}

// The value of `failure` in the query of `path`, if any.
std::optional<LoadFailure> failure_in_query(std::string_view path) {
    const auto query_start = path.find('?');
    if (query_start == std::string_view::npos) return std::nullopt;
    std::string_view query = path.substr(query_start + 1);
    query = query.substr(0, query.find('#'));
    constexpr std::string_view key = "failure=";
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        if (pair.starts_with(key)) return offline_failure_named(pair.substr(key.size()));
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

Result<std::string> decompress_brotli(std::string_view compressed) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return fail(ErrorKind::io, "cannot start the brotli decoder");
    std::string out;
    std::array<std::uint8_t, 16384> buffer{};
    std::size_t available_in = compressed.size();
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
    // Set as if output were pending, so that the loop is entered. All input is handed over at
    // once, so a truncated stream leaves the loop asking for more input and fails the check below.
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    }
    BrotliDecoderDestroyInstance(state);
    // Bytes after the end of the stream make it something else than one stream.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_in != 0)
        return fail(ErrorKind::io, "not a complete brotli stream");
    return out;
}

Result<LocalAsset> read_local_asset(std::string_view path) {
    const std::string_view page = path_only(path);
    std::span<const std::uint8_t> stored;
    if (page == offline_notice_path) {
        stored = offline_notice_brotli();
    } else if (page == stopped_notice_path) {
        stored = stopped_notice_brotli();
    } else {
        return fail(ErrorKind::not_found, "no local asset at " + std::string(path));
    }
    auto body = decompress_brotli(as_text(stored));
    if (!body) return body.error();
    if (const auto failure = failure_in_query(path)) *body = offline_notice_with_failure(std::move(*body), *failure);
    return LocalAsset{"text/html", std::move(*body)};
}

std::string offline_notice_url(LoadFailure failure) {
    std::string url = local_asset_url(offline_notice_path);
    if (const auto name = offline_failure_name(failure)) url += "?failure=" + std::string(*name);
    return url;
}

std::string local_asset_url(std::string_view path) {
    return std::string(local_asset_scheme) + "://" + local_asset_host + std::string(path);
}

bool is_local_asset_url(std::string_view url) {
    const std::string origin = local_asset_url("");
    if (!url.starts_with(origin)) return false;
    const std::string_view rest = url.substr(origin.size());
    // A bare prefix match would also accept a longer host such as "localhostess" or a port as in
    // "localhost:80".
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace nimbra::platform
