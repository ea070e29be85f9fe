/*
 * Decides whether a reload can be left to the page, comparing origins rather than whole addresses.
 */
#include "platform/page_reload.hpp"

#include "common/url.hpp"

namespace nimbra::platform {

bool startup_script_ran_in(const WindowSpec& window, const ShownDocument& shown) {
    if (window.startup_script.empty() || shown.engine_page) return false;
    return same_http_origin(shown.url, window.startup_script_origin);
}

}  // namespace nimbra::platform
