#pragma once
// What a sign-in callback produces: the page the browser shows (its texts
// are in signin/messages.hpp), and the script that hands the token to the
// main window's page.

#include <string>
#include <string_view>

#include "core/config.hpp"

namespace nimbra::signin {

inline constexpr const char* page_content_type = "text/html; charset=utf-8";

// The origin of the service's pages as a page reads it in location.origin:
// scheme://host, with the port only when it is not the scheme's default.
[[nodiscard]] std::string service_page_origin(const core::Config& config);

// Stores `token` under brightmoor-todo-token and reloads the page, but only
// when the page that runs it is of `page_origin`. The check sits inside the
// script so that no navigation can slip in between the check and the write:
// in any other page the token is dropped.
[[nodiscard]] std::string token_storage_script(std::string_view token, std::string_view page_origin);

}  // namespace nimbra::signin
