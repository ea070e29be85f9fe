// Downloads an update package and verifies its minisign signature the way
// Nimbra's updater does (one buffer, an "ED" package hashed as its bytes
// arrive), and prints how long each part took and the process's peak RSS
// as one line of JSON. The benchmarks run it beside curl and minisign -V.
//
//   update_fetch <package url> <.minisig file> <public key, Base64 of the .pub file> [<CA file>]

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/file_io.hpp"
#include "update/base64.hpp"
#include "update/http_client.hpp"
#include "update/minisign.hpp"

namespace {

using namespace nimbra;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The process's peak resident size. Not getrusage: its maximum carries over
// from the parent through fork and exec, so it would report the runner's.
long peak_rss_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return -1;
}

int failed(const std::string& message) {
    std::printf("{\"ok\": false, \"error\": \"%s\"}\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: update_fetch <url> <minisig file> <public key> [<CA file>]\n");
        return 2;
    }
    const auto signature_file = read_whole_file(argv[2]);
    if (!signature_file) return failed("cannot read the signature file");
    const auto key = update::decode_public_key(argv[3]);
    if (!key) return failed(key.error().message);
    const auto signature = update::decode_signature(update::base64_encode(*signature_file));
    if (!signature) return failed(signature.error().message);

    update::HttpOptions options;
    options.user_agent = update::updater_user_agent();
    if (argc == 5) options.ca_file = argv[4];

    const auto start = Clock::now();
    std::optional<update::PackageHasher> hasher;
    if (signature->prehashed()) hasher.emplace();
    const update::BodyObserver observer = [&hasher](std::string_view piece) {
        if (hasher) hasher->update(as_bytes(piece));
    };
    const auto response = update::http_get(argv[1], options, "application/octet-stream", observer);
    if (!response) return failed(response.error().message);
    if (response->status != 200 || response->body_error) return failed("the download failed");
    const double download_ms = ms_since(start);

    const auto verify_start = Clock::now();
    std::optional<update::Prehash> prehash;
    if (hasher) prehash = hasher->finish();
    const auto verified =
        update::verify_package(*key, *signature, as_bytes(response->body), prehash ? &*prehash : nullptr);
    const double verify_ms = ms_since(verify_start);
    if (!verified) return failed(verified.error().message);
    const double total_ms = ms_since(start);

    std::printf("{\"ok\": true, \"bytes\": %zu, \"prehashed\": %s, \"download_ms\": %.3f, \"verify_ms\": %.3f, "
                "\"total_ms\": %.3f, \"peak_rss_kib\": %ld}\n",
                response->body.size(), signature->prehashed() ? "true" : "false", download_ms, verify_ms, total_ms,
                peak_rss_kib());
    return 0;
}
