#include "update/minisign.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "common/utf8.hpp"
#include "support.hpp"
#include "update/base64.hpp"

namespace nimbra::update {
namespace {

using testing::Algorithm;

const std::string package = "MZ a small package whose every bit is checked\n";

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PublicKey key(const std::string& name = "key") {
    auto decoded = decode_public_key(testing::pubkey_setting(name));
    EXPECT_TRUE(decoded) << decoded.error().message;
    return decoded ? *decoded : PublicKey{};
}

// Verifies `signature_text` (the manifest form) over `package`; the text of
// the outcome, "" for success.
std::string outcome(const std::string& signature_text, const std::string& signed_package = package,
                    const std::string& key_name = "key") {
    const auto signature = decode_signature(signature_text);
    if (!signature) return signature.error().message;
    const auto verified = verify_package(key(key_name), *signature, bytes(signed_package));
    return verified ? "" : verified.error().message;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The manifest form of a signature file whose line `line` (1-based, a Base64
// record) has bit `bit` flipped in its decoded bytes.
std::string with_record_bit_flipped(const std::string& minisig, int line, std::size_t bit) {
    auto lines = lines_of(minisig);
    auto record = *base64_decode(lines[line - 1]);
    record[bit / 8] = static_cast<char>(record[bit / 8] ^ (1 << (bit % 8)));
    lines[line - 1] = base64_encode(record);
    return base64_encode(joined(lines));
}

TEST(Minisign, SignaturesOfTheMinisignToolVerifyInBothAlgorithms) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto signature = decode_signature(testing::sign(package, algorithm));
        ASSERT_TRUE(signature) << signature.error().message;
        EXPECT_EQ(signature->prehashed(), algorithm == Algorithm::prehashed);
        EXPECT_EQ(signature->trusted_comment, "timestamp:1714564800 file:update");
        EXPECT_TRUE(verify_package(key(), *signature, bytes(package)));
    }
}

TEST(Minisign, AHashFedPieceByPieceVerifiesLikeTheWholePackage) {
    const auto signature = decode_signature(testing::sign(package));
    ASSERT_TRUE(signature);
    PackageHasher hasher;
    for (std::size_t i = 0; i < package.size(); i += 5) hasher.update(bytes(package.substr(i, 5)));
    const auto prehash = hasher.finish();
    EXPECT_TRUE(verify_package(key(), *signature, bytes(package), &prehash));
    // The hash decides, not the bytes passed beside it.
    const auto other_hash = PackageHasher().finish();
    EXPECT_EQ(verify_package(key(), *signature, bytes(package), &other_hash).error().message,
              verification_failed_message);
}

TEST(Minisign, EverySingleBitChangeOfThePackageIsRefused) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy}) {
        const auto signature = testing::sign(package, algorithm);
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
        for (std::size_t bit = 0; bit < signature_record_size * 8; ++bit) {
            const auto result = outcome(with_record_bit_flipped(minisig, 2, bit));
            std::string expected = verification_failed_message;
            if (bit < 16) {
                // "Ed" and "ED" differ in one bit: that change stays a known
                // algorithm and fails the check; every other is unknown.
                const bool other_known_algorithm = bit == 13;
                expected = other_known_algorithm ? verification_failed_message : unsupported_algorithm_message;
            } else if (bit < 16 + key_id_size * 8) {
                expected = different_key_message;
            }
            ASSERT_EQ(result, expected) << "bit " << bit;
        }
    }
}

TEST(Minisign, EverySingleBitChangeOfTheGlobalSignatureIsRefused) {
    const auto minisig = testing::minisig_text(package);
    for (std::size_t bit = 0; bit < signature_size * 8; ++bit)
        ASSERT_EQ(outcome(with_record_bit_flipped(minisig, 4, bit)), verification_failed_message) << "bit " << bit;
}

TEST(Minisign, EverySingleBitChangeOfTheTrustedCommentIsRefused) {
    const auto minisig = testing::minisig_text(package);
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
        lines[2] = std::string(trusted_comment_prefix) + changed.trusted_comment;
        const auto result = outcome(base64_encode(joined(lines)));
        ASSERT_FALSE(result.empty()) << "bit " << bit;
        if (is_valid_utf8(changed.trusted_comment) && changed.trusted_comment.find('\n') == std::string::npos) {
            ASSERT_EQ(result, verification_failed_message) << "bit " << bit;
        }
    }
}

TEST(Minisign, AnotherKeysSignatureGivesTheDifferentKeyText) {
    for (const auto algorithm : {Algorithm::prehashed, Algorithm::legacy})
        EXPECT_EQ(outcome(testing::sign(package, algorithm, "other")), different_key_message);
}

TEST(Minisign, MalformedSignaturesGiveTheirTexts) {
    const auto lines = lines_of(testing::minisig_text(package));
    const auto with_line = [&](int index, const std::string& text) {
        auto changed = lines;
        changed[index] = text;
        return base64_encode(joined(changed));
    };
    const std::string not_utf8 = base64_encode("untrusted comment: \xff\n" + lines[1] + "\n");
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
    for (const auto& c : cases) EXPECT_EQ(outcome(c.signature), c.message) << c.signature;
    // The line without its final line feed still reads.
    auto no_final_newline = joined(lines);
    no_final_newline.pop_back();
    EXPECT_EQ(outcome(base64_encode(no_final_newline)), "");
}

TEST(Minisign, MalformedPublicKeysGiveTheInvalidEncodingText) {
    const auto file = testing::read_file(testing::fixtures() / "key.pub");
    const auto lines = lines_of(file);
    auto record = *base64_decode(lines[1]);
    auto wrong_algorithm = record;
    wrong_algorithm[0] = 'X';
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
    }
    EXPECT_EQ(testing::pubkey_setting().size(), 152u);
    EXPECT_TRUE(decode_public_key(testing::pubkey_setting()));
}

}  // namespace
}  // namespace nimbra::update
