#pragma once
// minisign public keys and signatures as plain records, and the check that a
// package is the maker's. Only the verification half of the format exists
// here; the maker signs with the minisign tool.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "common/result.hpp"

namespace nimbra::update {

inline constexpr std::size_t algorithm_size = 2;
inline constexpr std::size_t key_id_size = 8;
inline constexpr std::size_t public_key_size = 32;
inline constexpr std::size_t signature_size = 64;
inline constexpr std::size_t prehash_size = 64;  // BLAKE2b-512
inline constexpr std::size_t key_record_size = algorithm_size + key_id_size + public_key_size;        // 42
inline constexpr std::size_t signature_record_size = algorithm_size + key_id_size + signature_size;  // 74
inline constexpr std::string_view trusted_comment_prefix = "trusted comment: ";

using Bytes2 = std::array<std::uint8_t, algorithm_size>;
using KeyId = std::array<std::uint8_t, key_id_size>;
using Prehash = std::array<std::uint8_t, prehash_size>;

struct PublicKey {
    Bytes2 algorithm{};
    KeyId key_id{};
    std::array<std::uint8_t, public_key_size> key{};
};

struct Signature {
    Bytes2 algorithm{};  // "Ed": over the bytes; "ED": over their BLAKE2b-512 hash
    KeyId key_id{};
    std::array<std::uint8_t, signature_size> signature{};
    std::string trusted_comment;  // without its prefix and line feed
    std::array<std::uint8_t, signature_size> global_signature{};

    [[nodiscard]] bool prehashed() const { return algorithm[0] == 'E' && algorithm[1] == 'D'; }
};

// Reads the updater public key setting: Base64 of a minisign public-key file.
// Any fault gives "Invalid encoding in minisign data".
[[nodiscard]] Result<PublicKey> decode_public_key(std::string_view setting);

// Reads an update signature: Base64 of a minisign signature file. Faults give
// the Base64 decoder's text, the not-UTF-8 text, or the invalid-encoding text.
// The algorithm is not checked here (verify_package does).
[[nodiscard]] Result<Signature> decode_signature(std::string_view signature_text);

// BLAKE2b-512 over bytes fed piece by piece, so an "ED" package is hashed as
// it arrives.
class PackageHasher {
public:
    PackageHasher();
    void update(std::span<const std::uint8_t> bytes);
    [[nodiscard]] Prehash finish();

private:
    crypto_generichash_state state_;
};

// Checks algorithm, key identifier, the signature over the package (or over
// `prehash`, when given for an "ED" signature) and the global signature, in
// that order. Success only when both Ed25519 checks pass.
[[nodiscard]] Result<void> verify_package(const PublicKey& key, const Signature& signature,
                                          std::span<const std::uint8_t> package,
                                          const Prehash* prehash = nullptr);

// verify_package for a package that arrives piece by piece. For "ED" each
// piece is hashed with BLAKE2b-512 as it comes, so the download hides the
// hashing. "Ed" signs the bytes themselves: libsodium checks them whole in
// finish, which therefore takes the package, the same bytes that went
// through update, in that order (bytes of another length fail the
// signature check). finish gives what verify_package gives for the same
// bytes: the same checks in the same order, with the same texts. One
// thread; finish once.
class StreamingVerifier {
public:
    StreamingVerifier(const PublicKey& key, Signature signature);
    void update(std::span<const std::uint8_t> bytes);
    [[nodiscard]] Result<void> finish(std::span<const std::uint8_t> package);

private:
    PublicKey key_;
    Signature signature_;
    PackageHasher prehash_;
    std::size_t streamed_size_ = 0;
};

}  // namespace nimbra::update
