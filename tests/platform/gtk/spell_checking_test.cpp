// Spell checking and the right-click menu in a real web view of the shell,
// clicked with the real pointer (xdotool, through the X server's XTEST).
#include "platform/gtk/spell_checking.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gtk/web_view.hpp"

namespace nimbra::platform::gtk {
namespace {

// Checks how locale names become spell-checking languages, then tries spell checking and the
// context menu in a live web view. The second test loads a small page, and right_click sends a
// pointer click through the X server while record_menu notes the items WebKit offers. Nothing here
// runs a standing main loop, so run_until has to turn GTK's loop until a handler sets the flag it
// waits for.
TEST(SpellCheckingLanguages, AreTheLocalesLanguagesWithoutCodesetOrModifier) {
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> languages;
    } cases[] = {
        {{"en_US.UTF-8", "en_US", "en.UTF-8", "en", "C"}, {"en_US", "en"}},
        {{"de_DE.UTF-8@euro", "de_DE@euro", "de_DE", "de", "C"}, {"de_DE", "de"}},
        {{"fr_CA", "fr", "en_GB", "en", "C"}, {"fr_CA", "fr", "en_GB", "en"}},
        {{"sr_RS@latin", "sr", "C"}, {"sr_RS", "sr"}},
        {{"C.UTF-8", "C"}, {}},
        {{"POSIX", "C"}, {}},
        {{}, {}},
    };
    // For example, the first three German names all reduce to de_DE, which is listed once; de
    // follows and C is dropped, giving {de_DE, de}.
    for (const auto& c : cases) EXPECT_EQ(spell_checking_languages(c.names), c.languages) << c.names.size();
}

// The fixed positions belong to the clicks in the test: (40, 30) falls on the word in the
// textarea, which starts at (10, 10), and (30, 135) on the link, which starts at (10, 120). Moving
// an element or changing the font size means checking those points again.
constexpr const char* page = R"(<!doctype html><style>
  body { margin: 0; font: 28px sans-serif; }
  textarea { position: absolute; left: 10px; top: 10px; width: 300px; height: 60px; font: inherit; }
  a { position: absolute; left: 10px; top: 120px; }
</style>
<textarea id="field" spellcheck="true">wrold</textarea>
<a id="link" href="https://example.com/tasks?id=7">a link</a>
<script>
  const field = document.getElementById('field');
  field.focus();
  field.setSelectionRange(0, 5);
</script>)";

// Actions and labels run in parallel, one entry per menu item. The flag tells a menu that came up
// empty from one that never came.
struct Menu {
    std::vector<WebKitContextMenuAction> actions;
    std::vector<std::string> labels;
    bool seen = false;
};

// Handlers connected with g_signal_connect run in the order of connection, so one added while the
// view was built has already dealt with the menu when this one reads it.
gboolean record_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer data) {
    auto* seen = static_cast<Menu*>(data);
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(it->data);
        seen->actions.push_back(webkit_context_menu_item_get_stock_action(item));
        GtkAction* action = nullptr;
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        action = webkit_context_menu_item_get_action(item);
        // Spelling guesses share one stock action, so the suggested word can be told from the
        // label alone. An item without an action or label adds an empty string, which keeps both
        // lists the same length.
        seen->labels.emplace_back(action != nullptr && gtk_action_get_label(action) ? gtk_action_get_label(action) : "");
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    seen->seen = true;
    return TRUE;  // the test's: no menu pops up
}

// Takes the flag by reference because signal handlers change it while the loop turns. It reports
// no timeout, so callers check the flag afterwards.
void run_until(const bool& done) {
    for (int i = 0; i < 2000 && !done; ++i) {  // at most about 20 s
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (!done) g_usleep(10 * 1000);
    }
}

// What the shell's menu holds after a real right click at (x, y) of the view.
Menu right_click(WebKitWebView* view, int x, int y) {
    Menu menu;
    const gulong handler = g_signal_connect(view, "context-menu", G_CALLBACK(record_menu), &menu);
    int origin_x = 0, origin_y = 0;
    // xdotool takes screen coordinates, so the view's origin on the screen is added to the point
    // within the view.
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(view)), &origin_x, &origin_y);
    const std::string command = "xdotool mousemove " + std::to_string(origin_x + x) + " " +
                                std::to_string(origin_y + y) + " click 3";
    // This blocks without turning the GTK loop; the click is handled once run_until takes up the
    // pending events.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    run_until(menu.seen);
    // The handler holds the address of the local menu, so it must be gone before this function
    // returns.
    g_signal_handler_disconnect(view, handler);
    return menu;
}

bool has(const Menu& menu, WebKitContextMenuAction action) {
    return std::find(menu.actions.begin(), menu.actions.end(), action) != menu.actions.end();
}

TEST(SpellChecking, AMisspeltWordOffersSuggestionsAndALinkItsAddress) {
    // The user's language, as a session sets it; Debian's hunspell-en-us
    // holds its dictionary.
    setenv("LANGUAGE", "en_US", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // Declared before the view, so it is destroyed after it.
    WebEnvironment web("net.brightmoor.task.spell-checking-test");
    const auto view = web_view_for(web, nullptr, WindowSpec{});
    ASSERT_TRUE(webkit_web_context_get_spell_checking_enabled(web.context()));

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view.get()));
    gtk_widget_show_all(window);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    bool loaded = false;
    // Connected before the load starts, so that its end cannot be missed.
    g_signal_connect(view.get(), "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    webkit_web_view_load_html(view.get(), page, "http://127.0.0.1/");
    run_until(loaded);
    ASSERT_TRUE(loaded);

    const auto word = right_click(view.get(), 40, 30);
    ASSERT_TRUE(word.seen);
    EXPECT_TRUE(has(word, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS));
    // The field holds "wrold"; this correction among the labels shows that a dictionary was really
    // consulted.
    EXPECT_NE(std::find(word.labels.begin(), word.labels.end(), "world"), word.labels.end());
    EXPECT_TRUE(has(word, WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING));
    EXPECT_TRUE(has(word, WEBKIT_CONTEXT_MENU_ACTION_PASTE));

    const auto link = right_click(view.get(), 30, 135);
    ASSERT_TRUE(link.seen);
    EXPECT_TRUE(has(link, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD));
    // The link's address can be copied, but the item that would open it must have been taken out.
    EXPECT_FALSE(has(link, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK));
    EXPECT_FALSE(has(link, WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS));
    // GTK keeps its own reference to a toplevel window, so it stays until it is destroyed
    // explicitly.
    gtk_widget_destroy(window);
}

}  // namespace
}  // namespace nimbra::platform::gtk
