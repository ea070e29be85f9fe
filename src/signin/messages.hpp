#pragma once
// Every text of the sign-in that reaches a person: the pages the browser
// shows when it comes back to the loopback listener, and the diagnostic
// lines on standard error. Gathered here to be read side by side; the tests
// check them byte for byte.

namespace nimbra::signin {

// The answer to a callback that handed a token on.
inline constexpr const char* success_page =
    "<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
    "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;align-items:center;"
    "justify-content:center;text-align:center'><div><h2 style='color:#22C55E'>Signed in &#10003;</h2><p>You "
    "can close this tab and return to Nimbra.</p></div></body>";

// The answer to any other request that reaches the listener.
inline constexpr const char* failure_page =
    "<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
    "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;align-items:center;"
    "justify-content:center;text-align:center'><div><h2>Sign-in could not be completed.</h2><p>Please return "
    "to Nimbra and try again.</p></div></body>";

// Written to standard error, followed by the error's text and a line feed.
inline constexpr const char* bind_failed_prefix = "loopback bind failed: ";
inline constexpr const char* browser_failed_prefix = "failed to open system browser: ";

// The listener's own texts, when the system gave no errno to say why.
inline constexpr const char* cannot_listen_message = "cannot listen on 127.0.0.1:0";
inline constexpr const char* cannot_read_address_message = "cannot read the listener's port";

}  // namespace nimbra::signin
