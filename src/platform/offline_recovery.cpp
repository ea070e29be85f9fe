/*
 * Sorts load failures into those that call for the offline notice and computes the capped wait
 * between retries.
 */
#include "platform/offline_recovery.hpp"

namespace nimbra::platform {

bool is_offline_failure(LoadFailure failure) {
    switch (failure) {
        case LoadFailure::name_resolution:
        case LoadFailure::connection:
        case LoadFailure::tls:
        case LoadFailure::timed_out: return true;
        case LoadFailure::cancelled:
        case LoadFailure::blocked:
        case LoadFailure::other: return false;
    }
    return false;
}

std::chrono::milliseconds offline_retry_delay(unsigned attempt) {
    auto delay = first_offline_retry;
    // Stopping at the cap keeps a large attempt from overflowing: attempt 4 gives 32 s, attempt 5
    // reaches 64 s and is cut to 60 s.
    for (unsigned i = 0; i < attempt && delay < longest_offline_retry; ++i) delay *= 2;
    return delay < longest_offline_retry ? delay : longest_offline_retry;
}

}  // namespace nimbra::platform
