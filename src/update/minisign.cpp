#include "update/minisign.hpp"

#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/utf8.hpp"
#include "update/base64.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

void ensure_sodium() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Fails only without a random source, which verification does not
        // need; libsodium's portable code paths still run.
        if (sodium_init() < 0) return;
    });
}

// The text's lines as the minisign tool reads a key or signature file: each
// ends at its line feed (a final line without one still counts), and what it
// holds ends at its first carriage return, so that files with CR LF line
// ends, as Windows tools write them, read as their LF twins. `whole` keeps
// each line up to its line feed, for the one check that looks past the CR.
std::vector<std::string_view> split_lines(std::string_view text, std::vector<std::string_view>* whole = nullptr) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const auto line = text.substr(start, end - start);
        lines.push_back(line.substr(0, line.find('\r')));
        if (whole != nullptr) whole->push_back(line);
        start = end + 1;
    }
    return lines;
}

// The signature record's line may end in one carriage return and nothing
// after it: minisign reads that line into room for the Base64 and CR LF only.
bool ends_as_a_record_line(std::string_view whole, std::string_view content) {
    return whole.size() == content.size() || whole.size() == content.size() + 1;
}

// Any fault in a key or signature record: the data cannot be read.
Failure invalid_encoding() { return fail(ErrorKind::invalid_input, invalid_encoding_message); }

// A readable signature that does not vouch for the package, whatever the
// reason: another algorithm, another key, other bytes.
Failure refusal(const char* message) { return fail(ErrorKind::refused, message); }

bool is_supported_algorithm(const Bytes2& algorithm) {
    return algorithm[0] == 'E' && (algorithm[1] == 'd' || algorithm[1] == 'D');
}

template <std::size_t N>
void copy_bytes(std::array<std::uint8_t, N>& out, std::string_view from) {
    std::memcpy(out.data(), from.data(), N);
}

bool global_signature_holds(const PublicKey& key, const Signature& signature) {
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                       key.key.data()) == 0;
}

// The checks in the order whose first failure gives the text: algorithm, key
// identifier, the signature over what it covers, then the global signature
// over that signature and the trusted comment. `covered` gives what the first
// signature covers, the package ("Ed") or its BLAKE2b-512 hash ("ED"), or
// nothing when no bytes can be the signed ones; it is asked only once the
// first two checks passed, so that a signature refused early costs no
// hashing. Both the one-shot and the streamed check come here, so their
// outcomes cannot drift apart.
template <typename Covered>
Result<void> check_in_order(const PublicKey& key, const Signature& signature, Covered covered) {
    ensure_sodium();
    if (!is_supported_algorithm(signature.algorithm)) return refusal(unsupported_algorithm_message);
    if (signature.key_id != key.key_id) return refusal(different_key_message);
    const std::optional<std::span<const std::uint8_t>> signed_bytes = covered();
    // The global signature does not cover the algorithm bytes, so an "ED"
    // signature relabelled "Ed" verifies for 64 bytes equal to the BLAKE2b-512
    // hash of the package it signed. No real package is 64 bytes long.
    if (signed_bytes && !signature.prehashed() && signed_bytes->size() == prehash_size)
        return refusal(verification_failed_message);
    if (!signed_bytes || crypto_sign_verify_detached(signature.signature.data(), signed_bytes->data(),
                                                     signed_bytes->size(), key.key.data()) != 0)
        return refusal(verification_failed_message);
    if (!global_signature_holds(key, signature)) return refusal(verification_failed_message);
    return {};
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view setting) {
    const auto file = base64_decode(setting);
    if (!file || !is_valid_utf8(*file)) return invalid_encoding();
    const auto lines = split_lines(*file);
    if (lines.size() < 2) return invalid_encoding();
    const auto record = base64_decode(lines[1]);
    if (!record || record->size() != key_record_size) return invalid_encoding();

    PublicKey key;
    copy_bytes(key.algorithm, record->substr(0, algorithm_size));
    if (!is_supported_algorithm(key.algorithm)) return invalid_encoding();
    copy_bytes(key.key_id, record->substr(algorithm_size, key_id_size));
    copy_bytes(key.key, record->substr(algorithm_size + key_id_size));
    return key;
}

Result<Signature> decode_signature(std::string_view signature_text) {
    const auto file = base64_decode(signature_text);
    if (!file) return file.error();
    if (!is_valid_utf8(*file)) return fail(ErrorKind::invalid_input, not_utf8_message(signature_text));
    std::vector<std::string_view> whole;
    const auto lines = split_lines(*file, &whole);
    if (lines.size() < 4) return invalid_encoding();

    if (!ends_as_a_record_line(whole[1], lines[1])) return invalid_encoding();
    const auto record = base64_decode(lines[1]);
    if (!record || record->size() != signature_record_size) return invalid_encoding();
    if (!lines[2].starts_with(trusted_comment_prefix)) return invalid_encoding();
    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != signature_size) return invalid_encoding();

    Signature signature;
    copy_bytes(signature.algorithm, record->substr(0, algorithm_size));
    copy_bytes(signature.key_id, record->substr(algorithm_size, key_id_size));
    copy_bytes(signature.signature, record->substr(algorithm_size + key_id_size));
    signature.trusted_comment = std::string(lines[2].substr(trusted_comment_prefix.size()));
    copy_bytes(signature.global_signature, *global);
    return signature;
}

PackageHasher::PackageHasher() {
    ensure_sodium();
    crypto_generichash_init(&state_, nullptr, 0, prehash_size);
}

void PackageHasher::update(std::span<const std::uint8_t> bytes) {
    crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

Prehash PackageHasher::finish() {
    Prehash hash{};
    crypto_generichash_final(&state_, hash.data(), hash.size());
    return hash;
}

Result<void> verify_package(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> package,
                            const Prehash* prehash) {
    Prehash computed{};
    return check_in_order(key, signature, [&]() -> std::optional<std::span<const std::uint8_t>> {
        if (!signature.prehashed()) return package;
        if (prehash == nullptr) {
            PackageHasher hasher;
            hasher.update(package);
            computed = hasher.finish();
            prehash = &computed;
        }
        return std::span<const std::uint8_t>(*prehash);
    });
}

StreamingVerifier::StreamingVerifier(const PublicKey& key, Signature signature)
    : key_(key), signature_(std::move(signature)) {}

void StreamingVerifier::update(std::span<const std::uint8_t> bytes) {
    streamed_size_ += bytes.size();
    // "Ed" needs nothing before the end: libsodium takes its bytes whole.
    if (signature_.prehashed()) prehash_.update(bytes);
}

Result<void> StreamingVerifier::finish(std::span<const std::uint8_t> package) {
    Prehash prehash{};
    return check_in_order(key_, signature_, [&]() -> std::optional<std::span<const std::uint8_t>> {
        // The hash covers what was streamed; a package of another length
        // cannot be those bytes, and must not pass on their hash.
        if (package.size() != streamed_size_) return std::nullopt;
        if (!signature_.prehashed()) return package;
        prehash = prehash_.finish();
        return std::span<const std::uint8_t>(prehash);
    });
}

}  // namespace nimbra::update
