#pragma once
// What a window that shows the offline notice decides, as plain functions:
// which load failures mean the service cannot be reached at all, and how long
// to wait before trying the page again.

#include <chrono>

namespace nimbra::platform {

// Why a top-level page load failed, as the backend classifies its error.
enum class LoadFailure {
    name_resolution,  // the host name did not resolve
    connection,       // refused, reset, unreachable network or host
    tls,              // the TLS handshake or the certificate failed
    timed_out,
    cancelled,  // another load or the user stopped it
    blocked,    // a policy (the navigation hook, a download) stopped it
    other,      // an unknown scheme, a bad address and the like
};

// True when the page could not be reached at all, so the offline notice
// replaces it. An answer of the service, whatever its HTTP status, is never
// a failure, and a load that was stopped on purpose is not one either.
[[nodiscard]] bool is_offline_failure(LoadFailure failure);

inline constexpr std::chrono::milliseconds first_offline_retry{2000};
inline constexpr std::chrono::milliseconds longest_offline_retry{60000};

// The wait before retry number `attempt` (0 for the first after the notice
// shows): 2 s, doubling, at most 60 s, so that a long outage costs one
// request a minute.
[[nodiscard]] std::chrono::milliseconds offline_retry_delay(unsigned attempt);

}  // namespace nimbra::platform
