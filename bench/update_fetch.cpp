// Downloads an update package and verifies its minisign signature through
// the updater's own download_verified_package (one buffer, each piece of an
// "ED" package hashed as it arrives), and prints how long it took, how long
// the final check alone takes, and the process's peak RSS, as one line of
// JSON. The benchmarks run it beside curl and minisign -V.
//
//   update_fetch <package url> <.minisig file> <public key, Base64 of the .pub file> [<CA file>]

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "build_settings.hpp"
#include "common/file_io.hpp"
#include "update/base64.hpp"
#include "update/http_client.hpp"
#include "update/install.hpp"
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
    const auto signature_text = update::base64_encode(*signature_file);
    const auto signature = update::decode_signature(signature_text);
    if (!signature) return failed(signature.error().message);

    update::HttpOptions options;
    options.user_agent = update::updater_user_agent();
    if (argc == 5) options.ca_file = argv[4];

    const auto start = Clock::now();
    const auto package =
        update::download_verified_package(argv[1], options, build::updater_max_package_bytes, argv[3], signature_text);
    const double total_ms = ms_since(start);
    if (!package) return failed(package.error().message);

    // What is left once the last byte is in, timed alone, as the updater
    // does it: for "ED" the pieces were hashed on arrival and only the two
    // Ed25519 checks remain; for "Ed" libsodium's check hashes the whole
    // package with SHA-512 here.
    const auto key = update::decode_public_key(argv[3]);
    update::StreamingVerifier verifier(*key, *signature);
    verifier.update(as_bytes(*package));
    const auto verify_start = Clock::now();
    if (!verifier.finish(as_bytes(*package))) return failed("the final check failed");
    const double verify_ms = ms_since(verify_start);

    std::printf(
        "{\"ok\": true, \"bytes\": %zu, \"prehashed\": %s, \"download_ms\": %.3f, \"verify_ms\": %.3f, "
        "\"total_ms\": %.3f, \"peak_rss_kib\": %ld}\n",
        package->size(), signature->prehashed() ? "true" : "false", total_ms - verify_ms, verify_ms, total_ms,
        peak_rss_kib());
    return 0;
}
