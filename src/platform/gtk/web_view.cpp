#include "platform/gtk/web_view.hpp"

namespace nimbra::platform::gtk {

WebKitWebView* new_web_view(WebEnvironment& web, const WindowSpec& spec) {
    auto manager = adopt(webkit_user_content_manager_new());
    if (!spec.startup_script.empty()) {
        WebKitUserScript* script = webkit_user_script_new(
            spec.startup_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        webkit_user_script_unref(script);
    }
    const auto settings = WebEnvironment::new_settings();
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW,                  //
                                              "web-context", web.context(),          //
                                              "settings", settings.get(),            //
                                              "user-content-manager", manager.get(),  //
                                              nullptr));
    if (spec.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    return view;
}

}  // namespace nimbra::platform::gtk
