/*
 * Collects the addresses that an injected script posts from the page and lets a caller use up each
 * announcement once. The constructor enables the browser feature the script depends on, opens the
 * message channel and adds the script; from then on on_message appends to announced_ and take
 * removes from it. The queue is bounded, so announcements that are not taken cannot pile up.
 */
#include "platform/gtk/own_navigations.hpp"

#include <algorithm>
#include <cstring>

#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::gtk {
namespace {

constexpr const char* script_world = "nimbra-navigation";
constexpr const char* message_channel = "nimbraNavigation";
constexpr const char* navigation_api_feature = "NavigationAPI";
// Announcements that no policy decision took (the page intercepted its own
// navigation, say) are dropped oldest first.
constexpr std::size_t kept_announcements = 16;

// The handler name here repeats message_channel and must change together with it. Where the
// Navigation API is missing the script returns early, nothing is announced and take() finds no
// match.
constexpr const char* announce_script = R"JS((function () {
  var channel = window.webkit.messageHandlers.nimbraNavigation;
  if (!window.navigation) return;
  navigation.addEventListener('navigate', function (e) { channel.postMessage(e.destination.url); });
})();)JS";

// Looks the feature up by its identifier among all those WebKit lists; if none matches, the
// settings stay unchanged. The list is owned here, hence the unref.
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

OwnNavigations::OwnNavigations(WebKitWebView* view, WebKitUserContentManager* manager) : manager_(manager) {
    enable_navigation_api(view);
    const std::string detailed_signal = std::string("script-message-received::") + message_channel;
    // Connected before the channel is registered, so that no message can arrive without a
    // receiver. The channel exists in script_world alone, so scripts in the page's own world
    // cannot post to it.
    g_signal_connect(manager_, detailed_signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_in_world(manager_, message_channel,
                                                                          script_world);
    WebKitUserScript* script = webkit_user_script_new_for_world(
        announce_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        script_world, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager_, script);
    webkit_user_script_unref(script);
}

OwnNavigations::~OwnNavigations() { g_signal_handlers_disconnect_by_data(manager_, this); }

// Compares the whole text and removes the oldest match only: an address announced twice can be
// taken twice, and a third call returns false.
bool OwnNavigations::take(const std::string& url) {
    const auto found = std::find(announced_.begin(), announced_.end(), url);
    if (found == announced_.end()) return false;
    announced_.erase(found);
    return true;
}

void OwnNavigations::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    auto* own = static_cast<OwnNavigations*>(self);
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;
    const glib::GCharPtr url(jsc_value_to_string(value));
    // With 16 entries waiting, the first is dropped before the new one is added, so the size never
    // exceeds 16.
    if (own->announced_.size() == kept_announcements) own->announced_.pop_front();
    own->announced_.emplace_back(url.get());
}

}  // namespace nimbra::platform::gtk
