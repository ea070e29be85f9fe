#include "platform/gtk/page_zoom_input.hpp"

#include <gdk/gdkkeysyms.h>

namespace nimbra::platform::gtk {
namespace {

// Ctrl, with or without Shift, and no Alt or Super: X reports Super as Mod4
// and GTK may add its own Super, Hyper and Meta bits, so all count.
bool only_control(guint state) {
    constexpr guint others = GDK_MOD1_MASK | GDK_MOD4_MASK | GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK;
    return (state & GDK_CONTROL_MASK) != 0 && (state & others) == 0;
}

}  // namespace

std::optional<ZoomStep> zoom_step_of(const GdkEventKey& event) {
    if (!only_control(event.state)) return std::nullopt;
    switch (event.keyval) {
        case GDK_KEY_plus:
        case GDK_KEY_equal:
        case GDK_KEY_KP_Add: return ZoomStep::in;
        case GDK_KEY_minus:
        case GDK_KEY_underscore:
        case GDK_KEY_KP_Subtract: return ZoomStep::out;
        case GDK_KEY_0:
        case GDK_KEY_parenright:
        case GDK_KEY_KP_0:
        case GDK_KEY_KP_Insert: return ZoomStep::reset;
        default: return std::nullopt;
    }
}

PageZoomInput::PageZoomInput(WebKitWebView* view) : view_(view) {
    // After the view's own handler: WebKit gives the key to the page first
    // and hands it back to GTK only when the page did not handle it (no
    // preventDefault), and then this handler sees it.
    g_signal_connect_after(view, "key-press-event", G_CALLBACK(on_key_press), this);
    // Before the view: a page scrolls on a Ctrl+scroll it does not handle,
    // so the zoom takes it first, as browsers do.
    g_signal_connect(view, "scroll-event", G_CALLBACK(on_scroll), this);
}

PageZoomInput::~PageZoomInput() { g_signal_handlers_disconnect_by_data(view_, this); }

void PageZoomInput::step(ZoomStep step) {
    webkit_web_view_set_zoom_level(view_, next_zoom_level(webkit_web_view_get_zoom_level(view_), step));
}

gboolean PageZoomInput::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    const auto step = zoom_step_of(*event);
    if (!step) return FALSE;
    static_cast<PageZoomInput*>(self)->step(*step);
    return TRUE;
}

gboolean PageZoomInput::on_scroll(GtkWidget*, GdkEventScroll* event, gpointer self) {
    auto* zoom = static_cast<PageZoomInput*>(self);
    if (!only_control(event->state)) return FALSE;
    switch (event->direction) {
        case GDK_SCROLL_UP: zoom->step(ZoomStep::in); break;
        case GDK_SCROLL_DOWN: zoom->step(ZoomStep::out); break;
        case GDK_SCROLL_SMOOTH:
            zoom->smooth_scroll_ += event->delta_y;
            while (zoom->smooth_scroll_ <= -1) {
                zoom->step(ZoomStep::in);
                zoom->smooth_scroll_ += 1;
            }
            while (zoom->smooth_scroll_ >= 1) {
                zoom->step(ZoomStep::out);
                zoom->smooth_scroll_ -= 1;
            }
            break;
        default: return FALSE;  // sideways
    }
    return TRUE;
}

}  // namespace nimbra::platform::gtk
