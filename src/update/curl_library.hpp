#pragma once
// libcurl, loaded the first time an update request is made instead of with
// the program: libcurl and what it pulls in (OpenSSL, GnuTLS, LDAP, SSH,
// RTMP) cost the UI process megabytes of pages from start to exit, for
// requests made a few times a day at most.

#include <curl/curl.h>

#include "common/result.hpp"

namespace nimbra::update {

// The libcurl functions the HTTP client calls.
struct CurlLibrary {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl, loaded and initialised on the first call (any thread) and kept
// until exit; a failure to load it says why, and the next call tries again.
[[nodiscard]] Result<const CurlLibrary*> curl_library();

}  // namespace nimbra::update
