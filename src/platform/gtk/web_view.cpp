#include "platform/gtk/web_view.hpp"

namespace nimbra::platform::gtk {
namespace {

GObjectPtr<WebKitWebView> new_web_view(WebEnvironment& web, WebKitUserContentManager* manager) {
    const auto settings = WebEnvironment::new_settings();
    auto* view = g_object_new(WEBKIT_TYPE_WEB_VIEW,                 //
                              "web-context", web.context(),         //
                              "settings", settings.get(),           //
                              "user-content-manager", manager,      //
                              nullptr);
    return adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
}

bool needs_own_scripts(const WindowSpec& description) {
    return !description.startup_script.empty() || !description.drag_region_origin.empty();
}

}  // namespace

GObjectPtr<WebKitWebView> new_plain_web_view(WebEnvironment& web) {
    const auto manager = adopt(webkit_user_content_manager_new());
    return new_web_view(web, manager.get());
}

GObjectPtr<WebKitWebView> web_view_for(WebEnvironment& web, SpareView& spare, const WindowSpec& description) {
    GObjectPtr<WebKitWebView> view;
    if (!needs_own_scripts(description)) {
        view = spare.take();
        if (!view) view = new_plain_web_view(web);
        spare.prepare_soon();  // for the next card
    } else {
        const auto manager = adopt(webkit_user_content_manager_new());
        if (!description.startup_script.empty()) {
            WebKitUserScript* script = webkit_user_script_new(
                description.startup_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
            webkit_user_content_manager_add_script(manager.get(), script);
            webkit_user_script_unref(script);
        }
        view = new_web_view(web, manager.get());
    }
    if (description.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view.get(), &clear);
    }
    return view;
}

}  // namespace nimbra::platform::gtk
