#pragma once
// Lets the pages of one origin move a frameless window by the elements they
// mark with the attribute data-nimbra-drag-region, and toggle maximisation
// with a double press there (docs/drag-regions.md).
//
// A script that the shell's web-process extension runs in an isolated script
// world (page scripts cannot reach its sender) reports trusted primary
// presses on marked elements as user messages. The origin is
// checked here, against the document the view has committed, and the move
// starts once the pointer leaves the press point, so that a double press
// stays a double press. A maximised window is restored first and goes on
// moving under the pointer, as a title bar's drag does.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "platform/gtk/user_messages.hpp"

namespace nimbra::platform::gtk {

class DragRegion {
public:
    // The script that reports presses, for the web-process extension (every
    // view's page runs it; only a view with a DragRegion listens).
    [[nodiscard]] static PageScript page_script();

    // Watches `view` in `window`; both must outlive this object. `committed_uri` names the document shown now.
    // `local_assets`: the shell's own local asset pages (the offline notice)
    // may drag too; no other origin ever may.
    DragRegion(GtkWindow* window, WebKitWebView* view, std::string allowed_origin, bool local_assets,
               std::function<std::string()> committed_uri);
    ~DragRegion();
    DragRegion(const DragRegion&) = delete;
    DragRegion& operator=(const DragRegion&) = delete;

private:
    struct Press {
        double x_root = 0;
        double y_root = 0;
        guint32 time = 0;
    };

    // Where the pointer held a maximised window, to hold the restored one
    // at the same place: across its width in proportion, from its top as it
    // was.
    struct Restore {
        double across = 0;  // 0 at the left edge, 1 at the right
        double from_top = 0;
        guint32 time = 0;
        int maximised_width = 0;
        int maximised_height = 0;
    };

    [[nodiscard]] bool page_may_drag() const;
    void start_move(guint32 time);
    void move_restored_window(int width, int height);
    void toggle_maximise();

    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
    static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);

    GtkWindow* window_;
    WebKitWebView* view_;
    std::string allowed_origin_;
    bool local_assets_;
    std::function<std::string()> committed_uri_;
    std::optional<Press> press_;       // primary button held since then
    bool drag_requested_ = false;      // the page reported a marked press
    bool pointer_moved_ = false;       // beyond the drag threshold
    guint32 last_motion_time_ = 0;
    std::optional<Restore> restore_;  // a drag that waits for the window to be restored
};

}  // namespace nimbra::platform::gtk
