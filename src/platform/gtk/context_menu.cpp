/*
 * Filters the engine's right-click menu in place, just before it opens. The signal handler passes
 * the menu to the filter, which removes what the list of kept actions does not name, and the
 * filter's answer decides whether a menu appears.
 */
#include "platform/gtk/context_menu.hpp"

namespace nimbra::platform::gtk {
namespace {

bool keeps_item(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        // A misspelt word's suggestions, and what the checker may do with it.
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
        // Copying a link's address strands nothing, unlike opening it here.
        case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD: return true;
#ifndef NDEBUG
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return true;
#endif
        // An action not listed above is dropped, so one that a newer engine adds stays out until
        // it is named here.
        default: return false;
    }
}

bool is_separator(WebKitContextMenuItem* item) { return webkit_context_menu_item_is_separator(item) != FALSE; }

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return keep_app_items(menu) ? FALSE : TRUE;  // TRUE: no menu at all
}

}  // namespace

bool keep_app_items(WebKitContextMenu* menu) {
    // The walk needs its own copy of the list, because removing an item changes the menu's. The
    // copy is shallow: the items still belong to the menu.
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool after_kept = false;  // a separator goes between kept items only
    WebKitContextMenuItem* pending_separator = nullptr;
    for (GList* it = items; it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        if (is_separator(item)) {
            if (!after_kept || pending_separator != nullptr) {
                webkit_context_menu_remove(menu, item);
            } else {
                // Held back until a kept item follows. Back, separator, Copy, separator, Reload,
                // separator ends as Copy alone: the first separator has nothing kept before it,
                // the second is pending, the third doubles it.
                pending_separator = item;
            }
            continue;
        }
        if (!keeps_item(webkit_context_menu_item_get_stock_action(item))) {
            webkit_context_menu_remove(menu, item);
            continue;
        }
        after_kept = true;
        // The pending separator now stands between two kept items, so it stays.
        pending_separator = nullptr;
    }
    if (pending_separator != nullptr) webkit_context_menu_remove(menu, pending_separator);
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) > 0;
}

void connect_app_context_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace nimbra::platform::gtk
