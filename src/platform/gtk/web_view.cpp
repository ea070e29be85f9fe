/*
 * Builds a WebKitWebView from a fresh content manager and fresh settings, then hands it back with
 * the app's context menu connected. The process and context are settled at construction: a related
 * view supplies them, or else the context comes from the shared environment, which creates it on
 * first use.
 */
#include "platform/gtk/web_view.hpp"

#include "platform/gtk/context_menu.hpp"

namespace nimbra::platform::gtk {

glib::GObjectPtr<WebKitWebView> web_view_for(WebEnvironment& web, WebKitWebView* related, const WindowSpec& description) {
    // Each view gets a content manager and settings of its own even when it
    // shares a process: the other view's scripts (the main window's start-up
    // script) must not reach this page.
    const auto manager = glib::adopt(webkit_user_content_manager_new());
    if (!description.startup_script.empty()) {
        WebKitUserScript* script = webkit_user_script_new(description.startup_script.c_str(),
                                                          WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
        // The manager holds its own reference to the script, so this one is dropped.
        webkit_user_script_unref(script);
    }
    const auto settings = WebEnvironment::new_settings();
    GObject* object = nullptr;
    if (related != nullptr) {
        // WebKit accepts the related view only as a construction property, so it cannot be set on
        // a finished view.
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW,                  //
                                       "related-view", related,               //
                                       "settings", settings.get(),            //
                                       "user-content-manager", manager.get(),  //
                                       nullptr));
    } else {
        object = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW,                  //
                                       "web-context", web.context(),          //
                                       "settings", settings.get(),            //
                                       "user-content-manager", manager.get(),  //
                                       nullptr));
    }
    // A new widget starts with a floating reference; sinking it gives the handle a real one, so a
    // container that takes the view adds its own.
    auto view = glib::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(object)));
    connect_app_context_menu(view.get());
    return view;
}

}  // namespace nimbra::platform::gtk
