#include "platform/gtk/web_view.hpp"

namespace nimbra::platform::gtk {
namespace {

// A frameless app window has no use for a browser's items (back, forward,
// open or download a link, reload): they would strand it. Editing stays, and
// the inspector in a debug build.
bool keeps_menu_item(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
            return true;
#ifndef NDEBUG
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return true;
#endif
        default:
            return false;
    }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* it = items; it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        if (!keeps_menu_item(webkit_context_menu_item_get_stock_action(item)))
            webkit_context_menu_remove(menu, item);
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // TRUE: no menu at all
}

}  // namespace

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
        webkit_user_script_unref(script);
    }
    const auto settings = WebEnvironment::new_settings();
    GObject* object = nullptr;
    if (related != nullptr) {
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
    auto view = glib::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(object)));
    g_signal_connect(view.get(), "context-menu", G_CALLBACK(on_context_menu), nullptr);
    if (description.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view.get(), &clear);
    }
    return view;
}

}  // namespace nimbra::platform::gtk
