// The right-click menu an app window keeps, on real WebKit menu items.
#include "platform/gtk/context_menu.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

namespace nimbra::platform::gtk {
namespace {

// Builds WebKit context menus from lists of stock actions, passes them through keep_app_items and
// compares what remains with the expected actions. The test walks a table of menus, from a plain
// page to an editable field, and filtered makes the round trip for each row. Both sides write a
// separator as this constant, so an expected list also fixes where separators stay.
constexpr WebKitContextMenuAction separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Returns the items left in the menu, in menu order. The result of keep_app_items itself goes out
// through left, replacing what the caller put there.
std::vector<WebKitContextMenuAction> filtered(const std::vector<WebKitContextMenuAction>& actions, bool& left) {
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (const auto action : actions) {
        // A new item starts with a floating reference that the menu takes over on append, so the
        // items need no release of their own.
        webkit_context_menu_append(menu, action == separator ? webkit_context_menu_item_new_separator()
                                                             : webkit_context_menu_item_new_from_stock_action(action));
    }
    left = keep_app_items(menu);
    std::vector<WebKitContextMenuAction> kept;
    // The list belongs to the menu: it is not freed here, and it must be read before the menu is
    // released.
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        kept.push_back(webkit_context_menu_item_is_separator(item) ? separator
                                                                   : webkit_context_menu_item_get_stock_action(item));
    }
    g_object_unref(menu);
    return kept;
}

TEST(AppContextMenu, KeepsEditingSpellingAndCopyLinkItemsOnly) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
#ifdef NDEBUG
    const std::vector<WebKitContextMenuAction> inspect{};
#else
    // Without NDEBUG, Inspect Element is expected to stay, behind a separator; with it the list is
    // empty and the inserts below add nothing.
    const std::vector<WebKitContextMenuAction> inspect{separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
#endif
    struct Case {
        const char* name;
        std::vector<WebKitContextMenuAction> offered;
        std::vector<WebKitContextMenuAction> kept;
    };
    std::vector<WebKitContextMenuAction> page_kept{};
    // Delete and Input Methods are offered but not expected back. The separators on both sides of
    // Input Methods must not end up next to each other: one stays before Inspect Element, or none
    // when that goes too.
    std::vector<WebKitContextMenuAction> editable_kept{WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                                       WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator,
                                                       WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
    page_kept.insert(page_kept.end(), inspect.begin(), inspect.end());
    editable_kept.insert(editable_kept.end(), inspect.begin(), inspect.end());
    // With NDEBUG the list is empty, and erasing its begin() would be undefined behaviour.
    // Otherwise {separator, Inspect Element} becomes {Inspect Element}.
    if (!page_kept.empty()) page_kept.erase(page_kept.begin());  // no separator at the top
    const std::vector<Case> cases{
        {"page",
         {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
          WEBKIT_CONTEXT_MENU_ACTION_RELOAD, separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         page_kept},
        {"link",
         {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
          WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
          separator},
         {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
        {"misspelt word",
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, separator,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK},
         {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, separator,
          WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, separator,
          WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
        {"misspelt word, no guesses",
         {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          separator, WEBKIT_CONTEXT_MENU_ACTION_PASTE},
         {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, separator, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
          separator, WEBKIT_CONTEXT_MENU_ACTION_PASTE}},
        {"editable",
         {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
          WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, separator,
          WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS, separator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
         editable_kept},
    };
    for (const auto& c : cases) {
        bool left = false;
        EXPECT_EQ(filtered(c.offered, left), c.kept) << c.name;
        // The result must agree with the list: true when something was kept, false for an emptied
        // menu, as the page row is with NDEBUG.
        EXPECT_EQ(left, !c.kept.empty()) << c.name;
    }
}

}  // namespace
}  // namespace nimbra::platform::gtk
