/*
 * Starts a web browser for an address by trying the $BROWSER commands in order and then GIO's
 * default handler. The first one that starts ends the search, and the messages of those that
 * failed are joined into the final error. Both routes give the child an environment without the
 * variables registered through keep_to_this_process().
 */
#include "platform/gtk/opener.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <vector>

#include "platform/browser_variable.hpp"
#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::gtk {
namespace {

// The list is built on first use and has no lock. Registration must be over before other threads
// read it through the functions below.
std::vector<std::string>& variables_kept_to_this_process() {
    static std::vector<std::string> variables;
    return variables;
}

// Runs the command without a shell; success once its program has been
// executed (GLib reports a program that cannot be found or run). GLib starts
// it through an intermediate process that it reaps itself, so no zombie is
// left behind whenever the browser ends.
Result<void> start_browser(const BrowserCommand& command) {
    // The array borrows the words' own storage and needs a closing null: two words make three
    // entries. The command must hold at least one word, since the error text below uses front().
    std::vector<char*> argv;
    for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    const auto environment = users_environment();
    if (g_spawn_async(nullptr, argv.data(), environment.get(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                      &raw_error))
        return {};
    // Takes ownership of the GError, so it is freed on return.
    const glib::GErrorPtr error(raw_error);
    return fail(ErrorKind::not_found, command.front() + ": " + (error ? error->message : "cannot be started"));
}

Result<void> open_with_default_handler(const std::string& url) {
    // The launch context keeps its own copy of the environment, so unsetting a variable there
    // leaves this process unchanged.
    const auto context = glib::adopt(g_app_launch_context_new());
    for (const auto& variable : variables_kept_to_this_process())
        g_app_launch_context_unsetenv(context.get(), variable.c_str());
    GError* raw_error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), context.get(), &raw_error)) return {};
    const glib::GErrorPtr error(raw_error);
    if (!error) return fail(ErrorKind::not_found, "no handler for " + url);
    return fail(ErrorKind::io, error->message);
}

}  // namespace

void keep_to_this_process(const std::string& variable) { variables_kept_to_this_process().push_back(variable); }

glib::GStrvPtr users_environment() {
    // g_get_environ() returns a copy that the caller owns. g_environ_unsetenv() consumes the array
    // it is given and returns the one to use from then on, hence the reassignment. A name
    // registered twice is simply not found the second time.
    char** environment = g_get_environ();
    for (const auto& variable : variables_kept_to_this_process())
        environment = g_environ_unsetenv(environment, variable.c_str());
    return glib::GStrvPtr(environment);
}

Result<void> open_in_a_browser(const std::string& url) {
    std::string tried;
    if (const char* variable = std::getenv("BROWSER"); variable != nullptr) {
        for (const auto& command : browser_commands(variable, url)) {
            auto started = start_browser(command);
            if (started) return {};
            // Two failed commands leave "first: reason; second: reason; " in front of the default
            // handler's message.
            tried += started.error().message + "; ";
        }
    }
    auto opened = open_with_default_handler(url);
    if (opened) return {};
    return fail(opened.error().kind, tried + opened.error().message);
}

}  // namespace nimbra::platform::gtk
