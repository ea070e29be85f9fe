#include "platform/gtk/opener.hpp"

#include <gio/gio.h>

#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::gtk {

Result<void> open_with_default_handler(const std::string& url) {
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return {};
    const glib::GErrorPtr error(raw_error);
    if (!error) return fail(ErrorKind::not_found, "no handler for " + url);
    return fail(ErrorKind::io, error->message);
}

}  // namespace nimbra::platform::gtk
