/*
 * Checks the decoding of minisign public keys and signatures, and their verification over a
 * package, both in one step and through StreamingVerifier. Helpers take a genuine signature file
 * apart into lines, change one part, and put it back into the Base64 form the manifest carries;
 * outcome and streamed_outcome then reduce decoding and verification to one text, empty for
 * success. Tests flip bits throughout the package, the signature record, the trusted comment and
 * the global signature, and compare the exact message. Both algorithms matter: "ED" signs a
 * BLAKE2b-512 hash of the package, and "Ed" signs the bytes themselves.
 */
#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/utf8.hpp"
#include "support.hpp"
#include "support/temp_folder.hpp"
#include "update/base64.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

using testing::Algorithm;

// At 46 bytes it has 368 bits, few enough to verify once for each flipped bit.
const std::string package = "MZ a small package whose every bit is checked\n";

// Returns a view and copies nothing, so the string must live as long as the span is used. A
// temporary passed in lasts only to the end of its statement.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ASSERT cannot be used in a function that returns a value, so a key that does not decode is
// reported by EXPECT and an empty key is returned in its place.
PublicKey key(const std::string& name = "key") {
    auto decoded = decode_public_key(testing::pubkey_setting(name));
    EXPECT_TRUE(decoded) << decoded.error().message;
    return decoded ? *decoded : PublicKey{};
}

// Verifies `signature_text` (the manifest form) over `package`; the text of
// the outcome, "" for success.
std::string outcome(const std::string& signature_text, const std::string& signed_package = package,
                    const std::string& key_name = "key") {
    // A text that cannot be decoded ends here with the decoder's message, so callers can tell a
    // malformed signature from one that is well formed but does not verify.
    const auto signature = decode_signature(signature_text);
    if (!signature) return signature.error().message;
    const auto verified = verify_package(key(key_name), *signature, bytes(signed_package));
    return verified ? "" : verified.error().message;
}

// The same through StreamingVerifier, fed in pieces of `piece` bytes.
std::string streamed_outcome(const std::string& signature_text, const std::string& signed_package = package,
                             std::size_t piece = 7) {
    const auto signature = decode_signature(signature_text);
    if (!signature) return signature.error().message;
    // Always uses the default fixture key, unlike outcome, so another signer has to be tested
    // through the signature.
    StreamingVerifier verifier(key(), *signature);
    // `piece` must not be 0, or the loop would not advance. The last piece may be shorter: 46
    // bytes in sevens make six full pieces and one of 4. An empty package makes no update call at
    // all.
    for (std::size_t i = 0; i < signed_package.size(); i += piece)
        verifier.update(bytes(signed_package.substr(i, piece)));
    // finish is handed the whole package as well, because an "Ed" signature covers the bytes
    // themselves and cannot be checked from a hash.
    const auto verified = verifier.finish(bytes(signed_package));
    return verified ? "" : verified.error().message;
}

// Bigger than the pieces a download brings and of no whole number of them,
// with no repeating pattern.
const std::string& large_package() {
    // Built on the first call and kept, so the tests can hold references to it.
    static const std::string text = [] {
        // 262147 bytes: the additional 3 make the last piece a short one for pieces of 4096 bytes.
        std::string made(256 * 1024 + 3, '\0');
        std::uint32_t state = 0x2545f491;
        for (auto& c : made) {
            // Unsigned arithmetic wraps at 32 bits by definition, and the start value is fixed, so
            // every run and platform gets the same bytes.
            state = state * 1664525u + 1013904223u;
            // The top byte is used because the low bits of such a generator repeat quickly: its
            // lowest byte has a period of only 256.
            c = static_cast<char>(state >> 24);
        }
        return made;
    }();
    return text;
}

// Bits count from the lowest of the first byte: bit 13 is byte 1, mask 0x20. The text is taken by
// value, so the caller's string stays unchanged. `bit` must be below eight times the size.
std::string with_bit_flipped(std::string text, std::size_t bit) {
    text[bit / 8] = static_cast<char>(text[bit / 8] ^ (1 << (bit % 8)));
    return text;
}

// A line counts only if a line feed ends it: text after the last one is dropped. A CR before the
// line feed stays part of the line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Undoes lines_of for text that ends in a line feed; every line gets one, the last included.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The manifest form of a signature file whose line `line` (1-based, a Base64
// record) has bit `bit` flipped in its decoded bytes.
std::string with_record_bit_flipped(const std::string& minisig, int line, std::size_t bit) {
    auto lines = lines_of(minisig);
    // Dereferenced without a check, so `line` must name one of the Base64 lines; a comment line
    // would not decode.
    auto record = *base64_decode(lines[line - 1]);
    record[bit / 8] = static_cast<char>(record[bit / 8] ^ (1 << (bit % 8)));
    lines[line - 1] = base64_encode(record);
    return base64_encode(joined(lines));
}

// The starting point for all the tests of changes: unchanged signatures from the tool must pass,
// or a later refusal would prove nothing.
TEST(Minisign, SignaturesOfTheMinisignToolVerifyInBothAlgorithms) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto signature = decode_signature(testing::sign(package, algorithm));
        ASSERT_TRUE(signature) << signature.error().message;
        EXPECT_EQ(signature->prehashed(), algorithm == Algorithm::prehashed);
        // The comment is kept without its `trusted comment: ` prefix, and this bare text is what
        // the global signature covers.
        EXPECT_EQ(signature->trusted_comment, "timestamp:1714564800 file:update");
        EXPECT_TRUE(verify_package(key(), *signature, bytes(package)));
    }
}

TEST(Minisign, AHashFedPieceByPieceVerifiesLikeTheWholePackage) {
    const auto signature = decode_signature(testing::sign(package));
    ASSERT_TRUE(signature);
    PackageHasher hasher;
    // Pieces of 5 do not divide 46 evenly, so the hasher gets nine full pieces and a last one of a
    // single byte.
    for (std::size_t i = 0; i < package.size(); i += 5) hasher.update(bytes(package.substr(i, 5)));
    const auto prehash = hasher.finish();
    EXPECT_TRUE(verify_package(key(), *signature, bytes(package), &prehash));
    // The hash decides, not the bytes passed beside it.
    const auto other_hash = PackageHasher().finish();
    // This is the hash of no bytes at all. The package beside it is the signed one, and the check
    // must fail all the same.
    EXPECT_EQ(verify_package(key(), *signature, bytes(package), &other_hash).error().message,
              verification_failed_message);
}

TEST(Minisign, EverySingleBitChangeOfThePackageIsRefused) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto signature = testing::sign(package, algorithm);
        // Runs through all 368 bits for each algorithm. ASSERT stops at the first bit that gets
        // through and names it.
        for (std::size_t bit = 0; bit < package.size() * 8; ++bit) {
            auto changed = package;
            changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
            ASSERT_EQ(outcome(signature, changed), verification_failed_message) << "bit " << bit;
        }
    }
}

TEST(Minisign, EverySingleBitChangeOfTheSignatureRecordIsRefused) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto minisig = testing::minisig_text(package, algorithm);
        // The record is 2 letters for the algorithm, 8 bytes of key id and 64 of signature. The
        // place of the bit therefore decides the message: bits 0 to 15, 16 to 79, and the rest.
        for (std::size_t bit = 0; bit < signature_record_size * 8; ++bit) {
            const auto result = outcome(with_record_bit_flipped(minisig, 2, bit));
            std::string expected = verification_failed_message;
            if (bit < 16) {
                // "Ed" and "ED" differ in one bit: that change stays a known
                // algorithm and fails the check; every other is unknown.
                const bool other_known_algorithm = bit == 13;
                // Bit 13 is mask 0x20 in the second letter, which turns `D` (0x44) into `d` (0x64)
                // and back, so the same bit applies whichever algorithm the loop started from.
                expected = other_known_algorithm ? verification_failed_message : unsupported_algorithm_message;
            } else if (bit < 16 + key_id_size * 8) {
                // The key ids are compared before any signature is checked, so a changed id is
                // reported as another key and not as a failed verification.
                expected = different_key_message;
            }
            ASSERT_EQ(result, expected) << "bit " << bit;
        }
    }
}

TEST(Minisign, EverySingleBitChangeOfTheGlobalSignatureIsRefused) {
    const auto minisig = testing::minisig_text(package);
    // The package and its own signature are untouched here; only the second signature, over the
    // first one and the trusted comment, can bring about the refusal.
    for (std::size_t bit = 0; bit < signature_size * 8; ++bit)
        ASSERT_EQ(outcome(with_record_bit_flipped(minisig, 4, bit)), verification_failed_message) << "bit " << bit;
}

TEST(Minisign, EverySingleBitChangeOfTheTrustedCommentIsRefused) {
    const auto minisig = testing::minisig_text(package);
    // Decoded once and copied for each bit, so that the changes do not add up.
    const auto signature = *decode_signature(base64_encode(minisig));
    for (std::size_t bit = 0; bit < signature.trusted_comment.size() * 8; ++bit) {
        // As a record: the global signature no longer covers it.
        auto changed = signature;
        changed.trusted_comment[bit / 8] = static_cast<char>(changed.trusted_comment[bit / 8] ^ (1 << (bit % 8)));
        const auto verified = verify_package(key(), changed, bytes(package));
        ASSERT_FALSE(verified) << "bit " << bit;
        ASSERT_EQ(verified.error().message, verification_failed_message) << "bit " << bit;

        // As text: a change that leaves one line of UTF-8 fails the check;
        // one that breaks the line or the UTF-8 fails earlier. None passes.
        auto lines = lines_of(minisig);
        // The prefix is put back because decoding removed it; without it the line would be refused
        // as malformed and not for its changed text.
        lines[2] = std::string(trusted_comment_prefix) + changed.trusted_comment;
        const auto result = outcome(base64_encode(joined(lines)));
        ASSERT_FALSE(result.empty()) << "bit " << bit;
        // Flipping the top bit of an ASCII byte, such as `t` from 0x74 to 0xF4, leaves invalid
        // UTF-8. Such a text fails while being decoded, with another message, so for it the test
        // only demands some refusal.
        if (is_valid_utf8(changed.trusted_comment) && changed.trusted_comment.find('\n') == std::string::npos) {
            ASSERT_EQ(result, verification_failed_message) << "bit " << bit;
        }
    }
}

// Collects genuine, foreign, changed and cut inputs for both algorithms and runs them through both
// paths. The two must agree to the exact message, whatever the size of the pieces.
TEST(Minisign, StreamedVerificationAgreesWithTheWholePackageCheck) {
    struct Case {
        std::string what;
        std::string signature;
        std::string package;
    };
    std::vector<Case> cases;
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto minisig = testing::minisig_text(package, algorithm);
        cases.push_back({"as signed", base64_encode(minisig), package});
        cases.push_back({"empty package", testing::sign("", algorithm), ""});
        cases.push_back({"other key", testing::sign(package, algorithm, "other"), package});
        cases.push_back({"signed for another package", base64_encode(minisig), package + "x"});
        // Only a sample is taken here and for the global signature. Steps of 3 and 7 share no
        // factor with 8, so each position within a byte still gets its turn.
        for (std::size_t bit = 0; bit < package.size() * 8; bit += 3) {
            auto changed = package;
            changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
            cases.push_back({"package bit " + std::to_string(bit), base64_encode(minisig), changed});
        }
        // Every bit is taken in this loop, because the record is where the message depends on the
        // field that was hit.
        for (std::size_t bit = 0; bit < signature_record_size * 8; ++bit)
            cases.push_back({"record bit " + std::to_string(bit), with_record_bit_flipped(minisig, 2, bit), package});
        for (std::size_t bit = 0; bit < signature_size * 8; bit += 7)
            cases.push_back({"global bit " + std::to_string(bit), with_record_bit_flipped(minisig, 4, bit), package});
        cases.push_back({"last byte cut", base64_encode(minisig), package.substr(0, package.size() - 1)});
        cases.push_back({"empty instead", base64_encode(minisig), ""});
        // Signed once for each algorithm and shared by the three large cases, which differ only in
        // the bytes they are checked against.
        const auto large = testing::sign(large_package(), algorithm);
        cases.push_back({"large, as signed", large, large_package()});
        cases.push_back({"large, last bit", large, with_bit_flipped(large_package(), large_package().size() * 8 - 1)});
        // 65536 bytes are exactly sixteen pieces of 4096, so the shortened package ends in a full
        // piece and no short last piece gives the cut away.
        cases.push_back({"large, cut at a piece boundary", large, large_package().substr(0, std::size_t{16} * 4096)});
    }
    for (const auto& c : cases) {
        // The expected text is whatever the check of the whole package says, so this loop proves
        // agreement and not correctness, which the other tests establish.
        const auto expected = outcome(c.signature, c.package);
        // With 4096 the small package arrives in a single piece; with 1 and 5 it is split into
        // many.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{4096}})
            ASSERT_EQ(streamed_outcome(c.signature, c.package, piece), expected) << c.what << ", pieces of " << piece;
    }
    // A fixed point beside the comparison: if both paths refused everything they would still
    // agree, so one genuine signature must pass.
    EXPECT_EQ(streamed_outcome(testing::sign(package, Algorithm::legacy)), "");
}

// The BLAKE2b-512 hash of `text`, the 64 bytes an "ED" signature covers.
std::string blake2b_512(const std::string& text) {
    std::string hash(prehash_size, '\0');
    // The null key of length 0 selects the plain hash without a key, and the length of the buffer
    // selects the 64-byte form.
    crypto_generichash(reinterpret_cast<std::uint8_t*>(hash.data()), hash.size(),
                       reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), nullptr, 0);
    return hash;
}

TEST(Minisign, TamperedPackagesAreRefusedWholeAndStreamed) {
    const auto& large = large_package();
    std::string swapped = package;
    // Positions 3 and 4 hold `a` and a space, so the swap really changes the text while its length
    // and its set of bytes stay the same.
    std::swap(swapped[3], swapped[4]);
    const std::string empty;
    // `signed_package` refers to package, large or empty, which all outlive the table, while
    // `changed` is a copy for each row. The signature is made over the first and checked against
    // the second.
    const struct {
        std::string what;
        const std::string& signed_package;
        std::string changed;
        // The genuine "ED" signature with its algorithm rewritten to "Ed":
        // the global signature does not cover those two bytes.
        bool relabelled = false;
        bool crlf = false;  // the signature file's lines end in CR LF
    } tamperings[] = {
        {"first bit", package, with_bit_flipped(package, 0)},
        {"last bit", package, with_bit_flipped(package, package.size() * 8 - 1)},
        {"two bytes swapped", package, swapped},
        {"last byte cut", package, package.substr(0, package.size() - 1)},
        {"a byte appended", package, package + '\0'},
        {"a byte inserted", package, package.substr(0, 10) + "x" + package.substr(10)},
        {"emptied", package, ""},
        {"large, a bit in the middle", large, with_bit_flipped(large, large.size() * 4)},
        {"large, cut at a piece boundary", large, large.substr(0, std::size_t{16} * 4096)},
        {"relabelled \"Ed\", the hash as the package", package, blake2b_512(package), true},
        {"large, relabelled \"Ed\", the hash as the package", large, blake2b_512(large), true},
        {"empty, relabelled \"Ed\", the hash as the package", empty, blake2b_512(empty), true},
        // The signature file as a Windows tool leaves it: CR LF line ends.
        {"first bit, signature file with CR LF line ends", package, with_bit_flipped(package, 0), false, true},
        {"large, last bit, signature file with CR LF line ends", large,
         with_bit_flipped(large, large.size() * 8 - 1), false, true},
    };
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const std::string label = algorithm == Algorithm::legacy ? "\"Ed\", " : "\"ED\", ";
        for (const auto& t : tamperings) {
            // A relabelled row begins with a genuine "ED" signature, so it is signed that way in
            // both passes of the outer loop, whatever the label says.
            const auto signed_as = t.relabelled ? Algorithm::prehashed : algorithm;
            auto minisig = testing::minisig_text(t.signed_package, signed_as);
            // lines_of has removed the line feeds, so adding CR LF here does not double them.
            if (t.crlf) {
                std::string crlf;
                for (const auto& line : lines_of(minisig)) crlf += line + "\r\n";
                minisig = crlf;
            }
            // First the signature must pass over the package it was made for, CR LF line ends
            // included. The refusals below can then come only from the tampering.
            ASSERT_EQ(outcome(base64_encode(minisig), t.signed_package), "") << label << t.what;
            // Bit 13 of the record turns its second letter "D" into "d".
            const auto signature = t.relabelled ? with_record_bit_flipped(minisig, 2, 13) : base64_encode(minisig);
            // In the relabelled rows the signature does match the 64 bytes presented as the
            // package, since it was made over exactly that hash. Checking the signature equation
            // under "Ed" would therefore succeed, and the refusal has to come from somewhere else.
            EXPECT_EQ(outcome(signature, t.changed), verification_failed_message) << label << t.what;
            for (const std::size_t piece : {std::size_t{7}, std::size_t{4096}})
                EXPECT_EQ(streamed_outcome(signature, t.changed, piece), verification_failed_message)
                    << label << t.what << ", pieces of " << piece;
        }
    }
}

TEST(Minisign, AStreamedCheckRefusesAPackageOtherThanTheStreamedBytes) {
    // finish checks "Ed" on the bytes it is handed and "ED" on the hash of
    // the streamed ones: handed bytes that cannot be the streamed ones must
    // not pass on either.
    const auto half = package.substr(0, package.size() / 2);
    // In each row the streamed and the handed texts differ in length. For "ED" the row with a byte
    // more handed still has the right hash, and for "Ed" the row with half streamed is handed the
    // right bytes, so neither signature check alone would notice.
    const struct {
        std::string what;
        std::string streamed;
        std::string handed;
    } cases[] = {
        {"nothing streamed", "", package},
        {"half streamed", half, package},
        {"a byte more handed", package, package + "x"},
        {"a byte less handed", package, package.substr(0, package.size() - 1)},
        {"a byte more streamed", package + "x", package},
        {"nothing handed", package, ""},
    };
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto signature = decode_signature(testing::sign(package, algorithm));
        ASSERT_TRUE(signature);
        for (const auto& c : cases) {
            StreamingVerifier verifier(key(), *signature);
            verifier.update(bytes(c.streamed));
            // Both algorithms must answer with the ordinary verification text, so the caller sees
            // no difference between a mismatch of this kind and a bad signature.
            const auto verified = verifier.finish(bytes(c.handed));
            ASSERT_FALSE(verified) << c.what;
            EXPECT_EQ(verified.error().message, verification_failed_message) << c.what;
        }
    }
}

TEST(Minisign, ALegacySignatureWhoseScalarIsNotReducedIsRefused) {
    // S + L satisfies the same equation as S. It must be refused on both
    // paths, as libsodium refuses it, or one valid signature could be
    // rewritten into another. The minisign tool never makes one, so the
    // records are made here with libsodium, the global signature included.
    ASSERT_GE(sodium_init(), 0);
    // A new key pair is made on each run, because the rewritten records need the secret half to
    // sign their global signature again.
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_half{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_half{};
    crypto_sign_keypair(public_half.data(), secret_half.data());
    // The id is arbitrary, but the signature below must carry the same one, or the check would
    // stop at the different key.
    const PublicKey signer{{'E', 'd'}, {1, 2, 3, 4, 5, 6, 7, 8}, public_half};
    // Takes its argument by value and returns it with a new global signature over the 64 signature
    // bytes followed by the trusted comment. Without this step the rewritten signature would be
    // refused for its stale global signature, and the test would pass for the wrong reason.
    const auto sign_record = [&](Signature signature) {
        std::string global(signature.signature.begin(), signature.signature.end());
        global += signature.trusted_comment;
        crypto_sign_detached(signature.global_signature.data(), nullptr, bytes(global).data(), global.size(),
                             secret_half.data());
        return signature;
    };
    Signature signature{{'E', 'd'}, signer.key_id, {}, "timestamp:1714564800 file:update", {}};
    // The null pointer leaves out the length, which for a detached signature is fixed at 64 bytes.
    crypto_sign_detached(signature.signature.data(), nullptr, bytes(package).data(), package.size(),
                         secret_half.data());
    const auto streamed = [&](const Signature& checked) {
        StreamingVerifier verifier(signer, checked);
        verifier.update(bytes(package));
        return verifier.finish(bytes(package));
    };
    // The handmade record must pass on both paths before it is rewritten, which shows that its
    // layout and its key are right.
    ASSERT_TRUE(verify_package(signer, sign_record(signature), bytes(package)));
    ASSERT_TRUE(streamed(sign_record(signature)));

    // The order L of the Ed25519 group, lowest byte first, as the scalar S is stored; the last
    // byte, 0x10, stands for 2^252.
    constexpr std::uint8_t group_order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        // S is the second half of the signature, bytes 32 to 63. This is addition by bytes with a
        // carry: 0x20 + 0xed is 0x10d, so 0x0d is stored and 1 moves on. As S is below L, the sum
        // stays below 2^254 and fits in the 32 bytes.
        const unsigned sum = signature.signature[32 + i] + group_order[i] + carry;
        signature.signature[32 + i] = static_cast<std::uint8_t>(sum & 0xff);
        carry = sum >> 8;
    }
    // Signed anew over the changed S, so the unreduced scalar is the only thing left to refuse.
    const auto rewritten = sign_record(signature);
    for (const auto& verified : {verify_package(signer, rewritten, bytes(package)), streamed(rewritten)}) {
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().message, verification_failed_message);
    }
}

TEST(Minisign, AnotherKeysSignatureGivesTheDifferentKeyText) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy})
        EXPECT_EQ(outcome(testing::sign(package, algorithm, "other")), different_key_message);
}

// Each row breaks one step of the decoding, from the outer Base64 down to the length of a record,
// and expects the message of that step.
TEST(Minisign, MalformedSignaturesGiveTheirTexts) {
    const auto lines = lines_of(testing::minisig_text(package));
    // The index counts from 0 here, whereas with_record_bit_flipped counts its lines from 1.
    const auto with_line = [&](int index, const std::string& text) {
        auto changed = lines;
        changed[index] = text;
        return base64_encode(joined(changed));
    };
    // This text also has too few lines, yet it gets the message that quotes the whole setting, so
    // the UTF-8 check comes before the lines are counted.
    const std::string not_utf8 = base64_encode("untrusted comment: \xff\n" + lines[1] + "\n");
    // In the raw text the word `untrusted` fills offsets 0 to 8, so the first symbol outside
    // Base64 is the space, code 32, at offset 9. The records of 73 and 63 bytes are each one byte
    // short, and `trusted comment:x` lacks the space after the colon.
    const struct {
        std::string signature;
        std::string message;
    } cases[] = {
        // The .minisig text itself, not its Base64.
        {joined(lines), "Invalid symbol 32, offset 9."},
        {"", invalid_encoding_message},
        {base64_encode(lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n"), invalid_encoding_message},
        {with_line(1, base64_encode(std::string(73, 'E'))), invalid_encoding_message},
        {with_line(1, "not base64"), invalid_encoding_message},
        {with_line(2, "trusted comment:x"), invalid_encoding_message},
        {with_line(3, base64_encode(std::string(63, 'x'))), invalid_encoding_message},
        {not_utf8, "The signature \"" + not_utf8 +
                       "\" could not be decoded, please check that it is valid Base64. It must be the whole "
                       "content of the signature file made by the packaging tool, as a string."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.signature), c.message) << c.signature;
        // Decoded once more because outcome gives only the text, and the kind of the error has to
        // be checked too.
        const auto decoded = decode_signature(c.signature);
        ASSERT_FALSE(decoded) << c.signature;
        EXPECT_EQ(decoded.error().kind, ErrorKind::invalid_input) << c.signature;
    }
    // The line without its final line feed still reads.
    auto no_final_newline = joined(lines);
    no_final_newline.pop_back();
    EXPECT_EQ(outcome(base64_encode(no_final_newline)), "");
}

// Whether the minisign tool itself accepts `minisig` (the file's text) for
// `package` with the fixture key.
bool minisign_tool_accepts(const std::string& minisig, const std::string& signed_package = package) {
    // Holds both files for this one call, so no two rows share a file.
    nimbra::testing::TempFolder folder;
    const auto file = folder.path() / "package";
    const auto signature = folder.path() / "package.minisig";
    // Each stream is a temporary and closes at the end of its statement, so both files are
    // complete before the tool reads them. Binary mode keeps CR and LF exactly as the row gives
    // them.
    std::ofstream(file, std::ios::binary) << signed_package;
    std::ofstream(signature, std::ios::binary) << minisig;
    // The tool has to be on the path. If it is missing, the command fails and looks like a
    // refusal, which the rows marked as accepted would then bring to light.
    const std::string command = "minisign -V -q -p '" + (testing::fixtures() / "key.pub").string() + "' -m '" +
                                file.string() + "' -x '" + signature.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The same four lines with other line ends: what the minisign tool accepts
// is accepted, what it refuses is refused, row by row against the tool.
TEST(Minisign, LineEndsAreReadAsTheMinisignToolReadsThem) {
    const auto lines = lines_of(testing::minisig_text(package));
    // Gives each of the four lines an end of its own, so a row can vary a single line. An empty
    // end leaves the last line unfinished.
    const auto ended = [&](const std::array<std::string, 4>& ends) {
        std::string text;
        for (std::size_t i = 0; i < 4; ++i) text += lines[i] + ends[i];
        return text;
    };
    const auto with_line = [&](std::size_t index, const std::string& text) {
        auto changed = lines;
        changed[index] = text;
        return joined(changed);
    };
    // The lines do not follow one rule. The two comments and the global signature are read up to
    // their first CR, so whatever follows it is ignored; the signature line may have a single CR
    // before its line feed, and a second CR or any text after it is refused.
    const struct {
        std::string what;
        std::string minisig;
        bool accepted;
    } cases[] = {
        {"LF", ended({"\n", "\n", "\n", "\n"}), true},
        {"CR LF", ended({"\r\n", "\r\n", "\r\n", "\r\n"}), true},
        {"CR LF, none after the last line", ended({"\r\n", "\r\n", "\r\n", ""}), true},
        {"CR LF, a CR alone after the last line", ended({"\r\n", "\r\n", "\r\n", "\r"}), true},
        {"CR LF after the comment line only", ended({"\r\n", "\n", "\n", "\n"}), true},
        {"CR LF after the signature line only", ended({"\n", "\r\n", "\n", "\n"}), true},
        {"CR LF after the trusted comment only", ended({"\n", "\n", "\r\n", "\n"}), true},
        {"CR LF after the global signature only", ended({"\n", "\n", "\n", "\r\n"}), true},
        {"CR CR LF after the comment lines and the global signature", ended({"\r\r\n", "\n", "\r\r\n", "\r\r\n"}),
         true},
        {"CR LF, then blank lines", ended({"\r\n", "\r\n", "\r\n", "\r\n\r\n\r\n"}), true},
        // The trusted comment ends at its CR: what follows is not signed.
        {"text after a CR in the trusted comment", with_line(2, lines[2] + "\rnot signed"), true},
        {"text after a CR in the global signature line", with_line(3, lines[3] + "\rxx"), true},
        {"a CR inside the comment line", with_line(0, lines[0] + "\rxx"), true},
        {"CR CR LF after the signature line", ended({"\n", "\r\r\n", "\n", "\n"}), false},
        {"text after a CR in the signature line", with_line(1, lines[1] + "\rx"), false},
        {"CR alone as the line end", ended({"\r", "\r", "\r", "\r"}), false},
        {"LF CR as the line end", ended({"\n\r", "\n\r", "\n\r", "\n\r"}), false},
        {"a space before the line end of the signature line", with_line(1, lines[1] + " "), false},
        {"a tab before the line end of the global signature", with_line(3, lines[3] + "\t"), false},
        {"a blank line after the comment line", with_line(0, lines[0] + "\r\n"), false},
        // The comment's own text is signed as it stands: a space counts.
        {"CR LF with a space before the CR of the trusted comment", with_line(2, lines[2] + " \r"), false},
    };
    for (const auto& c : cases) {
        // The tool is asked first and with ASSERT: if it disagrees, the row itself is wrong, and
        // comparing the decoder with that row would mean nothing.
        ASSERT_EQ(minisign_tool_accepts(c.minisig), c.accepted) << "the tool disagrees with the row: " << c.what;
        EXPECT_EQ(outcome(base64_encode(c.minisig)).empty(), c.accepted) << c.what;
        EXPECT_EQ(streamed_outcome(base64_encode(c.minisig)).empty(), c.accepted) << c.what;
    }
    // The comment that counts is the text before the CR.
    const auto read = decode_signature(base64_encode(with_line(2, lines[2] + "\rnot signed")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->trusted_comment, "timestamp:1714564800 file:update");
    // A public-key file with CR LF line ends reads as its LF twin.
    auto key_file = lines_of(testing::read_file(testing::fixtures() / "key.pub"));
    const auto crlf_key = decode_public_key(base64_encode(key_file[0] + "\r\n" + key_file[1] + "\r\n"));
    ASSERT_TRUE(crlf_key);
    // Only the key bytes are compared, since the line ends could damage nothing else that the
    // check relies on without the decoding failing first.
    EXPECT_EQ(crlf_key->key, key().key);
}

TEST(Minisign, MalformedPublicKeysGiveTheInvalidEncodingText) {
    const auto file = testing::read_file(testing::fixtures() / "key.pub");
    const auto lines = lines_of(file);
    // A key record is 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key. The rows
    // below cut it to 41, lengthen it to 43, or spoil its first letter.
    auto record = *base64_decode(lines[1]);
    auto wrong_algorithm = record;
    wrong_algorithm[0] = 'X';
    // Every row gets the same message, whichever step of the decoding fails; a signature, in
    // contrast, has different texts for bad Base64 and bad UTF-8.
    const std::string cases[] = {
        file,  // not Base64
        "",
        base64_encode(lines[0] + "\n"),
        base64_encode(lines[0] + "\n" + base64_encode(record.substr(0, 41)) + "\n"),
        base64_encode(lines[0] + "\n" + base64_encode(record + "x") + "\n"),
        base64_encode(lines[0] + "\n" + base64_encode(wrong_algorithm) + "\n"),
        base64_encode("\xff\n" + lines[1] + "\n"),
    };
    for (const auto& setting : cases) {
        const auto decoded = decode_public_key(setting);
        ASSERT_FALSE(decoded) << setting;
        EXPECT_EQ(decoded.error().message, invalid_encoding_message);
        EXPECT_EQ(decoded.error().kind, ErrorKind::invalid_input);
    }
    // 152 characters are 38 Base64 groups of four, which fits a file of 112 to 114 bytes: the
    // comment line, the 56 characters of the record and the line ends.
    EXPECT_EQ(testing::pubkey_setting().size(), 152u);
    // The unchanged setting must still decode, so the refusals above come from the changes and not
    // from the fixture.
    EXPECT_TRUE(decode_public_key(testing::pubkey_setting()));
}

}  // namespace
}  // namespace nimbra::update
