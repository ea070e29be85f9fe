#pragma once
// Sign-in through the user's default browser: the service's connect page
// sends the browser back to a one-shot loopback listener with a token and the
// state it was given; a matching return hands the token to the main window's
// page. Each attempt has its own port, state and thread, and listens until
// its first request or until it closes after ten minutes; at most
// max_live_attempts listen at once, and a new one past that closes the oldest.

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "signin/loopback_listener.hpp"

namespace nimbra::signin {

// How many attempts may wait for their browser at once.
inline constexpr std::size_t max_live_attempts = 8;

// The service's connect page with the attempt's three keys, always all three
// and in this order: desktop_auth (the port), state, did (percent-encoded).
[[nodiscard]] std::string connect_url(const core::Config& config, std::uint16_t port, std::string_view state,
                                      std::string_view did);

// An attempt whose callback thread is running.
struct SignInAttempt {
    std::uint16_t port = 0;
    // Ready when the callback thread has ended: the one request answered,
    // the token handed on (or dropped) and the listener released; or the
    // attempt closed unanswered (its time ran out, or max_live_attempts
    // newer ones began).
    std::shared_future<void> finished;
};

// Starts an attempt: the listener (closing the oldest live attempt when
// max_live_attempts wait already), the state, the callback thread, then the
// browser. Returns without waiting for the browser to come back; nothing
// when the attempt
// ended before its thread started (the listener could not be set up: one
// diagnostic line). An opener failure writes its line and the attempt goes
// on waiting. `limits` are the listener's (tests shorten them). Main thread.
[[nodiscard]] std::optional<SignInAttempt> begin_desktop_sign_in(const AppHandle& app, const std::string& did,
                                                                 const ListenerLimits& limits = {});

// begin_desktop_sign_in for the bridge, which waits for nothing. `did` is the
// device identifier the page sent, empty when it sent none. The handler of
// the __nb_desktop_google row (app/commands.cpp).
void start_desktop_sign_in(const AppHandle& app, const std::string& did);

}  // namespace nimbra::signin
