#include "platform/gtk/web_environment.hpp"

#include <array>
#include <cstring>

#include "platform/xdg/xdg_folders.hpp"

namespace nimbra::platform::gtk {
namespace {

// WebKit slows the DOM timers of pages it deems hidden, and may suspend their
// process; reminders come from the page's own timers, so none of that may
// happen, also while the window is hidden, minimised or covered.
constexpr std::array<const char*, 3> timer_throttling_features{
    "HiddenPageDOMTimerThrottling",
    "DOMTimersThrottling",
    "PageVisibilityBasedProcessSuppression",
};

void keep_timers_at_full_rate(WebKitSettings* settings) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        for (const char* name : timer_throttling_features) {
            if (std::strcmp(webkit_feature_get_identifier(feature), name) == 0)
                webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
}

glib::GObjectPtr<WebKitWebsiteDataManager> new_data_manager(const std::string& application_id) {
    const auto data = user_data_folder();
    const auto cache = user_cache_folder();
    if (!data || !cache) return glib::adopt(webkit_website_data_manager_new_ephemeral());
    const auto data_dir = (*data / application_id / "webkit").string();
    const auto cache_dir = (*cache / application_id / "webkit").string();
    return glib::adopt(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                       "base-cache-directory", cache_dir.c_str(), nullptr));
}

}  // namespace

WebKitWebContext* WebEnvironment::context() {
    if (!context_) {
        auto manager = new_data_manager(application_id_);
        context_ = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    }
    return context_.get();
}

glib::GObjectPtr<WebKitSettings> WebEnvironment::new_settings() {
    auto settings = glib::adopt(webkit_settings_new());
    // The pages are plain documents; GPU compositing under X costs ~2 CPU-s
    // and tens of MiB per start for no visible gain (see docs/linux-shell.md).
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    keep_timers_at_full_rate(settings.get());
    return settings;
}

}  // namespace nimbra::platform::gtk
