// Signature and key texts from anywhere must never crash the reader, nothing
// made up from random bytes may ever verify, and the streamed check refuses
// with the one-shot check's text.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/base64.hpp"
#include "update/minisign.hpp"

namespace {

// The default build's public key: no input made up by the fuzzer can carry
// a signature of its secret half.
constexpr const char* public_key =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0RGQzY2MkY5NDBERURBClJXVGEza0Q1WXNiZkI4cSt1TFZhL20wazMzeERCcH"
    "QwVTVYazBIT2IwY2RyNllXQ2NWQ214V3U4Cg==";

void check(const nimbra::update::PublicKey& key, std::string_view signature_text, std::string_view package) {
    using namespace nimbra::update;
    const auto signature = decode_signature(signature_text);
    if (!signature) {
        if (signature.error().message.empty()) std::abort();
        return;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    const auto whole = verify_package(key, *signature, bytes);
    if (whole) std::abort();
    // The streamed check, as a download feeds it, must refuse with the same
    // text.
    StreamingVerifier verifier(key, *signature);
    verifier.update(bytes.first(bytes.size() / 3));
    verifier.update(bytes.subspan(bytes.size() / 3));
    const auto streamed = verifier.finish(bytes);
    if (streamed || streamed.error().message != whole.error().message) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace nimbra::update;
    static const auto key = decode_public_key(public_key);
    if (!key) std::abort();
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    (void)decode_public_key(input);
    check(*key, input, "package");
    // The same bytes as a signature file's text, in the manifest's form, and
    // as the records of a well-formed file, so the checks behind the parser
    // are reached too.
    check(*key, base64_encode(input), "package");
    if (size >= 74 + 64) {
        std::string record(input.substr(0, 74));
        record[0] = 'E';
        std::string comment(input.substr(138, 64));
        std::erase(comment, '\n');
        const std::string file = "untrusted comment: fuzz\n" + base64_encode(record) + "\ntrusted comment: " + comment +
                                 "\n" + base64_encode(input.substr(74, 64)) + "\n";
        check(*key, base64_encode(file), input.substr(0, size / 2));
    }
    return 0;
}
