#include "platform/offline_recovery.hpp"

namespace nimbra::platform {

bool is_offline_failure(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::name_resolution:
        case LoadFailure::connection:
        case LoadFailure::untrusted_certificate:
        case LoadFailure::tls:
        case LoadFailure::timed_out: return true;
        case LoadFailure::cancelled:
        case LoadFailure::blocked:
        case LoadFailure::other: return false;
    }
    return false;
}

std::optional<std::string_view> offline_failure_line(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::untrusted_certificate: return untrusted_certificate_line;
        case LoadFailure::name_resolution: return name_not_found_line;
        default: return std::nullopt;
    }
}

std::string offline_notice_with_failure(std::string page, LoadFailure failure) {
    const auto line = offline_failure_line(failure);
    if (!line) return page;
    constexpr std::string_view paragraph_end = "</p>";
    const auto end = page.find(paragraph_end);
    if (end == std::string::npos) return page;
    // The words hold no markup; the class lets the page style the line.
    page.insert(end + paragraph_end.size(), "\n  <p class=\"failure\">" + std::string(*line) + "</p>");
    return page;
}

std::optional<std::string_view> offline_failure_name(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::untrusted_certificate: return "certificate";
        case LoadFailure::name_resolution: return "name";
        default: return std::nullopt;
    }
}

std::optional<LoadFailure> offline_failure_named(std::string_view name) {
    for (const auto failure : {LoadFailure::untrusted_certificate, LoadFailure::name_resolution})
        if (offline_failure_name(failure) == name) return failure;
    return std::nullopt;
}

std::chrono::milliseconds offline_retry_delay(unsigned attempt) {
    auto delay = first_offline_retry;
    // Stopping at the cap keeps a large attempt from overflowing: attempt 4 gives 32 s, attempt 5
    // reaches 64 s and is cut to 60 s.
    for (unsigned i = 0; i < attempt && delay < longest_offline_retry; ++i) delay *= 2;
    return delay < longest_offline_retry ? delay : longest_offline_retry;
}

}  // namespace nimbra::platform
