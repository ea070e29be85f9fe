/*
 * Keeps a short queue of the addresses that a page's top-level document announced it would
 * navigate to, so that a later policy decision can ask whether the document started that
 * navigation. The injected script sends each target as a user message, on_message() queues it, and
 * take() consumes it. PageNavigation calls take() while deciding and forget() at each commit.
 */
#include "platform/gtk/own_navigations.hpp"

#include <algorithm>
#include <cstring>

namespace nimbra::platform::gtk {
namespace {

constexpr const char* message_name = "nimbra-navigation";
constexpr const char* navigation_api_feature = "NavigationAPI";
// Announcements that no policy decision took (the page intercepted its own
// navigation, say) are dropped oldest first.
constexpr std::size_t kept_announcements = 16;

// Without window.navigation nothing is announced, and take() then answers false for every address.
constexpr const char* announce_script = R"JS((function (send) {
  if (!window.navigation) return;
  navigation.addEventListener('navigate', function (e) { send(e.destination.url); });
}))JS";

// The feature is found by its identifier; if the list has none of that name, the settings stay as
// they were. The list is owned here and released after the loop, while its entries are only
// borrowed.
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

PageScript OwnNavigations::page_script() { return {message_name, announce_script}; }

OwnNavigations::OwnNavigations(WebKitWebView* view) : view_(view) {
    enable_navigation_api(view_);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);
}

OwnNavigations::~OwnNavigations() { g_signal_handlers_disconnect_by_data(view_, this); }

bool OwnNavigations::take(const std::string& url) {
    // The comparison is exact and only the first match is erased, so an address announced twice
    // can be taken twice.
    const auto found = std::find(announced_.begin(), announced_.end(), url);
    if (found == announced_.end()) return false;
    announced_.erase(found);
    return true;
}

gboolean OwnNavigations::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* own = static_cast<OwnNavigations*>(self);
    auto url = page_message_text(message, message_name);
    // FALSE passes a message that is not for this object on to the signal's other handlers.
    if (!url) return FALSE;
    // Making room before the push keeps the queue at 16 or fewer: a seventeenth announcement
    // pushes out the first.
    if (own->announced_.size() == kept_announcements) own->announced_.pop_front();
    own->announced_.push_back(std::move(*url));
    return TRUE;
}

}  // namespace nimbra::platform::gtk
