/*
 * Keeps a window and its web view either see-through or opaque, with opaque_ as the shared record
 * of which. The constructor and each composited-changed signal run apply, which sets the flag
 * before the page background, the window's shape and a redraw follow from it. A size change
 * recomputes the shape alone.
 */
#include "platform/gtk/transparency.hpp"

#include <cmath>

#include "platform/rounded_rect.hpp"

namespace nimbra::platform::gtk {
namespace {

// Splits 0xRRGGBB into channels from 0 to 1 with full alpha: 0xff8000 gives red 1.0, green 128 /
// 255 = 0.502 and blue 0.0.
GdkRGBA rgba_of(std::uint32_t rgb) {
    return {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
}

}  // namespace

Transparency::Transparency(GtkWindow* window, WebKitWebView* view, OpaqueLook look)
    : window_(window), view_(view), look_(look), screen_(gtk_widget_get_screen(GTK_WIDGET(window))) {
    // Transparent pixels need a visual with alpha, and a window that paints
    // nothing of its own under the web view.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen_)) gtk_widget_set_visual(GTK_WIDGET(window_), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(window_), TRUE);
    g_signal_connect(window_, "draw", G_CALLBACK(on_draw), this);
    g_signal_connect(window_, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
    apply();
}

Transparency::~Transparency() {
    // The screen can live longer than the window, so a handler left on it would run with a
    // dangling pointer.
    g_signal_handlers_disconnect_by_data(screen_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
}

void Transparency::apply() {
    opaque_ = gdk_screen_is_composited(screen_) == FALSE;
    const GdkRGBA background = opaque_ ? rgba_of(look_.rgb) : GdkRGBA{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &background);
    shape();
    gtk_widget_queue_draw(GTK_WIDGET(window_));
}

void Transparency::shape() {
    if (!opaque_) {
        // A null region removes a shape set earlier, while there was no compositing.
        gtk_widget_shape_combine_region(GTK_WIDGET(window_), nullptr);
        return;
    }
    const int width = gtk_widget_get_allocated_width(GTK_WIDGET(window_));
    const int height = gtk_widget_get_allocated_height(GTK_WIDGET(window_));
    if (width <= 1 || height <= 1) return;  // not allocated yet: size-allocate comes back
    cairo_region_t* region = cairo_region_create();
    for (const auto& band : rounded_rect_bands(width, height, static_cast<int>(std::lround(look_.corner_radius)))) {
        const cairo_rectangle_int_t rect{band.x, band.y, band.width, band.height};
        cairo_region_union_rectangle(region, &rect);
    }
    // GTK keeps a copy of the region, so ours is freed right after.
    gtk_widget_shape_combine_region(GTK_WIDGET(window_), region);
    cairo_region_destroy(region);
}

gboolean Transparency::on_draw(GtkWidget*, cairo_t* cr, gpointer self) {
    const auto* transparency = static_cast<Transparency*>(self);
    const GdkRGBA colour = transparency->opaque_ ? rgba_of(transparency->look_.rgb) : GdkRGBA{0, 0, 0, 0};
    cairo_save(cr);
    cairo_set_source_rgba(cr, colour.red, colour.green, colour.blue, colour.alpha);
    // SOURCE replaces the pixels, alpha included; with the default operator, painting a fully
    // transparent colour would change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    // FALSE lets GTK go on to draw the web view on top.
    return FALSE;
}

void Transparency::on_composited_changed(GdkScreen*, gpointer self) { static_cast<Transparency*>(self)->apply(); }

void Transparency::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) {
    static_cast<Transparency*>(self)->shape();
}

}  // namespace nimbra::platform::gtk
