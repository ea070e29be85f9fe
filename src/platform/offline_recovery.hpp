#pragma once
// What a window that shows the offline notice decides, as plain functions:
// which load failures mean the service cannot be reached at all, the line
// the notice adds to say what failed, and how long to wait before trying the
// page again. Every backend's notice takes its words from here.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::platform {

// Why a top-level page load failed, as the backend classifies its error.
enum class LoadFailure {
    name_resolution,  // the host name did not resolve
    connection,       // refused, reset, unreachable network or host
    untrusted_certificate,  // the service's certificate is not one the system trusts
    tls,                    // the TLS handshake failed otherwise
    timed_out,
    cancelled,  // another load or the user stopped it
    blocked,    // a policy (the navigation hook, a download) stopped it
    other,      // an unknown scheme, a bad address and the like
};

// True when the page could not be reached at all, so the offline notice
// replaces it. An answer of the service, whatever its HTTP status, is never
// a failure, and a load that was stopped on purpose is not one either.
[[nodiscard]] bool is_offline_failure(LoadFailure failure);

// The notice keeps its own words ("Couldn't reach the network.") and adds
// one of these when the network itself was not at fault, so that the user
// knows whom to ask (the service, a proxy, whoever manages the machine).
inline constexpr std::string_view untrusted_certificate_line = "The service's certificate is not trusted.";
inline constexpr std::string_view name_not_found_line = "The service's name could not be found.";

// The line for `failure`, or nothing when it says no more than the notice.
[[nodiscard]] std::optional<std::string_view> offline_failure_line(LoadFailure failure);

// The notice's page with the line for `failure` as a paragraph of its own
// after the notice's first paragraph; the page unchanged when there is no
// line or no paragraph.
[[nodiscard]] std::string offline_notice_with_failure(std::string page, LoadFailure failure);

// How a failure travels in the notice's own address (a query value: the
// notice has no script), and back; nothing for a failure without a line.
[[nodiscard]] std::optional<std::string_view> offline_failure_name(LoadFailure failure);
[[nodiscard]] std::optional<LoadFailure> offline_failure_named(std::string_view name);

inline constexpr std::chrono::milliseconds first_offline_retry{2000};
inline constexpr std::chrono::milliseconds longest_offline_retry{60000};

// The wait before retry number `attempt` (0 for the first after the notice
// shows): 2 s, doubling, at most 60 s, so that a long outage costs one
// request a minute.
[[nodiscard]] std::chrono::milliseconds offline_retry_delay(unsigned attempt);

}  // namespace nimbra::platform
