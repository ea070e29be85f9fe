// The loopback listener reads request heads from whoever connects. Reading
// must stay in bounds, and a target it hands on is one the client sent,
// within the limit.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "signin/request_head.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    constexpr std::size_t max_target = 256;
    const auto head = nimbra::signin::read_request_head(received, max_target, 512);
    if (head.status != nimbra::signin::HeadStatus::complete) {
        if (!head.target.empty()) std::abort();
        return 0;
    }
    // Empty only when the target began with "#": what came before the fragment.
    if (head.target.size() > max_target) std::abort();
    if (received.find(head.target) == std::string_view::npos) std::abort();
    return 0;
}
