#include "update/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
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

// The text's lines, each without its line feed. A final line without a line
// feed still counts.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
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

// The order of Ed25519's group, little-endian.
constexpr std::array<std::uint8_t, 32> group_order{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                   0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                   0,    0,    0,    0,    0,    0,    0,    0,
                                                   0,    0,    0,    0,    0,    0,    0,    0x10};

bool is_canonical_scalar(const std::uint8_t* scalar) {
    for (int i = 31; i >= 0; --i) {
        if (scalar[i] != group_order[i]) return scalar[i] < group_order[i];
    }
    return false;
}

// The Ed25519 equation [S]B = R + [k]A, with k = SHA-512(R || A || message)
// mod the group order already hashed into `hashed`. R and A must be valid
// points of the prime-order subgroup and S below the group order, so what
// passes here is what crypto_sign_verify_detached accepts from an honest key.
bool ed25519_holds(const std::array<std::uint8_t, signature_size>& signature,
                   const std::array<std::uint8_t, public_key_size>& key, crypto_hash_sha512_state& hashed) {
    const std::uint8_t* r = signature.data();
    const std::uint8_t* s = signature.data() + 32;
    if (!is_canonical_scalar(s) || crypto_core_ed25519_is_valid_point(r) != 1 ||
        crypto_core_ed25519_is_valid_point(key.data()) != 1)
        return false;
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest{};
    crypto_hash_sha512_final(&hashed, digest.data());
    std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
    std::array<std::uint8_t, crypto_core_ed25519_BYTES> s_b{}, k_a{}, sum{};
    if (crypto_scalarmult_ed25519_base_noclamp(s_b.data(), s) != 0) return false;
    if (crypto_scalarmult_ed25519_noclamp(k_a.data(), k.data(), key.data()) != 0) return false;
    if (crypto_core_ed25519_add(sum.data(), r, k_a.data()) != 0) return false;
    return sodium_memcmp(sum.data(), s_b.data(), sum.size()) == 0;
}

bool global_signature_holds(const PublicKey& key, const Signature& signature) {
    std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                          signature.trusted_comment.end());
    return crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(),
                                       global_message.size(), key.key.data()) == 0;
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
    const auto lines = split_lines(*file);
    if (lines.size() < 4) return invalid_encoding();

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

Result<void> verify_package(const PublicKey& key, const Signature& signature,
                            std::span<const std::uint8_t> package, const Prehash* prehash) {
    ensure_sodium();
    if (!is_supported_algorithm(signature.algorithm)) return refusal(unsupported_algorithm_message);
    if (signature.key_id != key.key_id) return refusal(different_key_message);

    Prehash computed{};
    std::span<const std::uint8_t> signed_bytes = package;
    if (signature.prehashed()) {
        if (prehash == nullptr) {
            PackageHasher hasher;
            hasher.update(package);
            computed = hasher.finish();
            prehash = &computed;
        }
        signed_bytes = *prehash;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                    key.key.data()) != 0)
        return refusal(verification_failed_message);
    if (!global_signature_holds(key, signature)) return refusal(verification_failed_message);
    return {};
}

StreamingVerifier::StreamingVerifier(const PublicKey& key, Signature signature)
    : key_(key), signature_(std::move(signature)) {
    ensure_sodium();
    crypto_hash_sha512_init(&legacy_);
    crypto_hash_sha512_update(&legacy_, signature_.signature.data(), 32);
    crypto_hash_sha512_update(&legacy_, key_.key.data(), key_.key.size());
}

void StreamingVerifier::update(std::span<const std::uint8_t> bytes) {
    if (signature_.prehashed())
        prehash_.update(bytes);
    else
        crypto_hash_sha512_update(&legacy_, bytes.data(), bytes.size());
}

Result<void> StreamingVerifier::finish() {
    if (signature_.prehashed()) {
        const auto prehash = prehash_.finish();
        return verify_package(key_, signature_, {}, &prehash);
    }
    if (!is_supported_algorithm(signature_.algorithm)) return refusal(unsupported_algorithm_message);
    if (signature_.key_id != key_.key_id) return refusal(different_key_message);
    if (!ed25519_holds(signature_.signature, key_.key, legacy_)) return refusal(verification_failed_message);
    if (!global_signature_holds(key_, signature_)) return refusal(verification_failed_message);
    return {};
}

}  // namespace nimbra::update
