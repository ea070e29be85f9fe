#include "platform/gtk/drag_region.hpp"

#include <algorithm>
#include <cmath>

#include "common/url.hpp"
#include "platform/drag_region_script.hpp"
#include "platform/local_assets/local_assets.hpp"

namespace nimbra::platform::gtk {
namespace {

constexpr const char* message_name = "nimbra-drag-region";

// The page's channel: the sender that the shell's web-process extension
// hands the script, in a script world of its own.
constexpr platform::DragRegionChannel drag_region_channel{
    .prelude = "var post = send;",
    .drag_message = "drag",
    .toggle_message = "toggle",
};

}  // namespace

PageScript DragRegion::page_script() {
    return {message_name, "(function (send) {\n" + platform::drag_region_script(drag_region_channel) + "\n})"};
}

DragRegion::DragRegion(GtkWindow* window, WebKitWebView* view, std::string allowed_origin, bool local_assets,
                       std::function<std::string()> committed_uri)
    : window_(window),
      view_(view),
      allowed_origin_(std::move(allowed_origin)),
      local_assets_(local_assets),
      committed_uri_(std::move(committed_uri)) {
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_message), this);

    gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                                 GDK_POINTER_MOTION_MASK);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
    g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
    g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
}

DragRegion::~DragRegion() {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
}

// Asked anew for each message, so a navigation to another origin ends the permission at once.
bool DragRegion::page_may_drag() const {
    const std::string uri = committed_uri_();
    return same_http_origin(uri, allowed_origin_) || (local_assets_ && is_local_asset_url(uri));
}

void DragRegion::start_move(guint32 time) {
    const Press press = *press_;
    press_.reset();
    drag_requested_ = false;
    if (gtk_window_is_maximized(window_)) {
        // Window managers move a maximised window as it is (openbox) or not
        // at all; a title bar's drag restores it first. Its restored size is
        // known once the window manager has restored it.
        int x = 0, y = 0, width = 1, height = 1;
        gtk_window_get_position(window_, &x, &y);
        gtk_window_get_size(window_, &width, &height);
        restore_ = Restore{(press.x_root - x) / std::max(width, 1), press.y_root - y, time, width, height};
        gtk_window_unmaximize(window_);
        return;
    }
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, static_cast<gint>(press.x_root),
                               static_cast<gint>(press.y_root), time);
}

// The window manager has restored the window to (width, height): put it
// under the pointer, as the pointer held it, and go on moving it while the
// button is held.
void DragRegion::move_restored_window(int width, int height) {
    const Restore restore = *restore_;
    restore_.reset();
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkSeat* seat = native ? gdk_display_get_default_seat(gdk_window_get_display(native)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr) return;
    int pointer_x = 0, pointer_y = 0;
    gdk_device_get_position(pointer, nullptr, &pointer_x, &pointer_y);
    const int x = pointer_x - static_cast<int>(std::lround(restore.across * width));
    const int y = pointer_y - static_cast<int>(std::lround(std::min(restore.from_top, height - 1.0)));
    gtk_window_move(window_, x, y);
    GdkModifierType buttons{};
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &buttons);
    if ((buttons & GDK_BUTTON1_MASK) == 0) return;  // let go meanwhile: restored and placed is all
    gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, pointer_x, pointer_y, restore.time);
}

// The first configuration of another size than the maximised one: the
// restored size is known only then (openbox sends it before the state).
gboolean DragRegion::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
    auto* region = static_cast<DragRegion*>(self);
    if (!region->restore_) return FALSE;
    if (event->width == region->restore_->maximised_width && event->height == region->restore_->maximised_height)
        return FALSE;
    region->move_restored_window(event->width, event->height);
    return FALSE;
}

void DragRegion::toggle_maximise() {
    if (gtk_window_is_maximized(window_)) {
        gtk_window_unmaximize(window_);
    } else {
        gtk_window_maximize(window_);
    }
}

gboolean DragRegion::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* region = static_cast<DragRegion*>(self);
    // A double press also brings a GDK_2BUTTON_PRESS event; the type check keeps it from
    // restarting the record.
    if (event->button == GDK_BUTTON_PRIMARY && event->type == GDK_BUTTON_PRESS) {
        region->press_ = Press{event->x_root, event->y_root, event->time};
        region->drag_requested_ = false;
        region->pointer_moved_ = false;
    }
    return FALSE;  // the page sees every press
}

gboolean DragRegion::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* region = static_cast<DragRegion*>(self);
    if (event->button == GDK_BUTTON_PRIMARY) {
        region->press_.reset();
        region->drag_requested_ = false;
        region->restore_.reset();  // let go before the window was restored: no move after all
    }
    return FALSE;
}

gboolean DragRegion::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
    auto* region = static_cast<DragRegion*>(self);
    // The button state is checked too, in case a release went elsewhere and left an old press
    // behind.
    if (!region->press_ || (event->state & GDK_BUTTON1_MASK) == 0) return FALSE;
    gint threshold = 8;
    g_object_get(gtk_widget_get_settings(widget), "gtk-dnd-drag-threshold", &threshold, nullptr);
    const double dx = event->x_root - region->press_->x_root;
    const double dy = event->y_root - region->press_->y_root;
    // Straight-line distance: at a threshold of 8, a shift of (5, 5) is about 7.1 and waits, while
    // (6, 6) is about 8.5 and counts.
    if (std::hypot(dx, dy) < threshold) return FALSE;
    // Kept for on_message, which has no pointer event of its own to take a time from.
    region->pointer_moved_ = true;
    region->last_motion_time_ = event->time;
    if (region->drag_requested_) {
        region->start_move(event->time);
        return TRUE;
    }
    return FALSE;
}

gboolean DragRegion::on_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* region = static_cast<DragRegion*>(self);
    const auto request = page_message_text(message, message_name);
    if (!request) return FALSE;
    if (!region->page_may_drag()) return TRUE;
    if (request == "toggle") {
        region->press_.reset();
        region->drag_requested_ = false;
        region->toggle_maximise();
    } else if (request == "drag" && region->press_) {
        region->drag_requested_ = true;
        // The pointer may have left the press point before the page's report came.
        if (region->pointer_moved_) region->start_move(region->last_motion_time_);
    }
    return TRUE;
}

}  // namespace nimbra::platform::gtk
