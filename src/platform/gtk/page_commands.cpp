/*
 * Receives the commands that a page's injected script sends as user messages and passes the
 * acceptable ones to a callback. page_script() builds the script under the same message name that
 * on_message() filters by. A message has to parse, carry a command address for the markers and
 * come from the origin the view currently shows before the callback runs.
 */
#include "platform/gtk/page_commands.hpp"

#include <cstring>

#include "common/url.hpp"
#include "platform/page_command_script.hpp"

namespace nimbra::platform::gtk {
namespace {

constexpr const char* message_name = "nimbra-page-command";
constexpr const char* navigation_api_feature = "NavigationAPI";

// The change is made on the view's settings object, so other views sharing that object get it too.
void enable_navigation_api(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::strcmp(webkit_feature_get_identifier(feature), navigation_api_feature) == 0)
            webkit_settings_set_feature_enabled(settings, feature, TRUE);
    }
    webkit_feature_list_unref(features);
}

}  // namespace

PageScript PageCommands::page_script(const std::vector<std::string>& markers) {
    // The extension hands the script its sender as `send`.
    return {message_name, "(function (send) {\n" + page_command_script("var post = send;", markers) + "\n})"};
}

PageCommands::PageCommands(WebKitWebView* view, std::vector<std::string> markers, PageCommand page_command,
                           std::function<std::string()> committed_uri)
    : view_(view),
      markers_(std::move(markers)),
      page_command_(std::move(page_command)),
      committed_uri_(std::move(committed_uri)) {
    enable_navigation_api(view_);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
}

PageCommands::~PageCommands() { g_signal_handlers_disconnect_by_data(view_, this); }

// FALSE is returned only for a message without text under this name, which leaves it to other
// handlers. A message of this name counts as handled even when it is turned down, so it goes no
// further.
gboolean PageCommands::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* commands = static_cast<PageCommands*>(self);
    const auto text = page_message_text(message, message_name);
    if (!text) return FALSE;
    const auto command = read_page_command_message(*text);
    if (!command || !is_command_address(commands->markers_, command->url)) return TRUE;
    // The shown address is asked for now, not when the message was sent: if a document of another
    // origin has committed in between, the command is dropped. committed_uri_ is called unchecked
    // and must hold a function.
    if (!same_http_origin(command->sender_url, commands->committed_uri_())) return TRUE;
    // A copy: the command may close this very window.
    const PageCommand page_command = commands->page_command_;
    // After this call `commands` may no longer exist, so nothing below it touches the object.
    if (page_command) page_command(command->sender_url, command->url);
    return TRUE;
}

}  // namespace nimbra::platform::gtk
