#pragma once
// What a sign-in callback produces: the page the browser shows, and the
// script that hands the token to the main window's page.

#include <string>
#include <string_view>

#include "core/config.hpp"

namespace nimbra::signin {

inline constexpr const char* page_content_type = "text/html; charset=utf-8";

inline constexpr const char* success_page =
    "<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
    "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;align-items:center;"
    "justify-content:center;text-align:center'><div><h2 style='color:#22C55E'>Signed in &#10003;</h2><p>You "
    "can close this tab and return to Nimbra.</p></div></body>";

inline constexpr const char* failure_page =
    "<!doctype html><meta charset=utf-8><title>Nimbra</title><body style='font-family:system-ui,Segoe "
    "UI,sans-serif;background:#0b0e14;color:#e2e8f0;display:flex;height:100vh;margin:0;align-items:center;"
    "justify-content:center;text-align:center'><div><h2>Sign-in could not be completed.</h2><p>Please return "
    "to Nimbra and try again.</p></div></body>";

// The origin of the service's pages as a page reads it in location.origin:
// scheme://host, with the port only when it is not the scheme's default.
[[nodiscard]] std::string service_page_origin(const core::Config& config);

// Stores `token` under brightmoor-todo-token and reloads the page, but only
// when the page that runs it is of `page_origin`. The check sits inside the
// script so that no navigation can slip in between the check and the write:
// in any other page the token is dropped.
[[nodiscard]] std::string token_storage_script(std::string_view token, std::string_view page_origin);

}  // namespace nimbra::signin
