#include "platform/gtk/web_environment.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gtk/drag_region.hpp"
#include "platform/gtk/own_navigations.hpp"
#include "platform/gtk/spell_checking.hpp"
#include "platform/local_assets/local_assets.hpp"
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

// Serves the local asset set. Only its own host: every other address of
// the scheme is not found.
void serve_local_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = uri != nullptr && is_local_asset_url(uri) && path != nullptr
                     ? read_local_asset(path)
                     : Result<LocalAsset>(fail(ErrorKind::not_found, "no such local asset"));
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, asset.error().message.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto body = std::make_unique<std::string>(std::move(asset->body));
    const auto size = static_cast<gssize>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), +[](gpointer owned) { delete static_cast<std::string*>(owned); }, body.get());
    (void)body.release();  // the bytes own it now
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    webkit_uri_scheme_request_finish(request, stream, size, asset->mime_type.c_str());
    g_object_unref(stream);
}

}  // namespace

WebKitWebContext* WebEnvironment::context() {
    if (!context_) {
        auto manager = new_data_manager(application_id_);
        context_ = glib::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
        webkit_web_context_register_uri_scheme(context_.get(), local_asset_scheme, serve_local_asset, nullptr,
                                               nullptr);
        enable_spell_checking(context_.get());
        if (!web_extensions_.empty()) {
            // Every web process gets the extension and all of the shell's page
            // scripts; each view listens only to the messages it asked for.
            webkit_web_context_set_web_extensions_directory(context_.get(), web_extensions_.c_str());
            webkit_web_context_set_web_extensions_initialization_user_data(
                context_.get(), page_scripts_data({OwnNavigations::page_script(), DragRegion::page_script()}));
        }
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
