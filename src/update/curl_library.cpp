#include "update/curl_library.hpp"

#include <dlfcn.h>

#include <string>

#include "update/loaded_symbols.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// The soname of Debian's libcurl4 (the OpenSSL build), the one the headers
// describe.
constexpr const char* curl_soname = "libcurl.so.4";

Result<CurlLibrary> load() {
    void* handle = dlopen(curl_soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(http_library_not_loaded_message(dlerror()));
    CurlLibrary curl;
    const bool complete = resolve(handle, "curl_global_init", curl.global_init) &&
                          resolve(handle, "curl_easy_init", curl.easy_init) &&
                          resolve(handle, "curl_easy_cleanup", curl.easy_cleanup) &&
                          resolve(handle, "curl_easy_setopt", curl.easy_setopt) &&
                          resolve(handle, "curl_easy_getinfo", curl.easy_getinfo) &&
                          resolve(handle, "curl_easy_perform", curl.easy_perform) &&
                          resolve(handle, "curl_easy_strerror", curl.easy_strerror) &&
                          resolve(handle, "curl_slist_append", curl.slist_append) &&
                          resolve(handle, "curl_slist_free_all", curl.slist_free_all);
    if (!complete) {
        const std::string why = dlerror();
        dlclose(handle);
        return fail(http_library_not_loaded_message(why.c_str()));
    }
    // Once per process, before any other libcurl call; never undone, as
    // libcurl is never unloaded.
    if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        dlclose(handle);
        return fail(http_library_not_loaded_message("curl_global_init failed"));
    }
    return curl;
}

}  // namespace

Result<const CurlLibrary*> curl_library() { return loaded_once<CurlLibrary, load>(); }

}  // namespace nimbra::update
