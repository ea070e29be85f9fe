#include "platform/gtk/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <vector>

#include "platform/browser_variable.hpp"
#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::gtk {
namespace {

// Runs the command without a shell; success once its program has been
// executed (GLib reports a program that cannot be found or run). GLib starts
// it through an intermediate process that it reaps itself, so no zombie is
// left behind whenever the browser ends.
Result<void> start_browser(const BrowserCommand& command) {
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &raw_error))
        return {};
    const glib::GErrorPtr error(raw_error);
    return fail(ErrorKind::not_found, command.front() + ": " + (error ? error->message : "cannot be started"));
}

Result<void> open_with_default_handler(const std::string& url) {
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw_error)) return {};
    const glib::GErrorPtr error(raw_error);
    if (!error) return fail(ErrorKind::not_found, "no handler for " + url);
    return fail(ErrorKind::io, error->message);
}

}  // namespace

Result<void> open_in_a_browser(const std::string& url) {
    std::string tried;
    if (const char* variable = std::getenv("BROWSER"); variable != nullptr) {
        for (const auto& command : browser_commands(variable, url)) {
            auto started = start_browser(command);
            if (started) return {};
            tried += started.error().message + "; ";
        }
    }
    auto opened = open_with_default_handler(url);
    if (opened) return {};
    return fail(opened.error().kind, tried + opened.error().message);
}

}  // namespace nimbra::platform::gtk
