#pragma once
// A transparent window and its web view. With a compositing manager the page
// paints on the desktop; without one the X server shows transparent pixels
// as black, so the window is then drawn opaque in its OpaqueLook colour and
// cut to a rectangle with round corners (an X shape). It follows the
// compositing manager as it comes and goes. Main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

class Transparency {
public:
    // Call before the window is realized: it picks the visual.
    Transparency(GtkWindow* window, WebKitWebView* view, OpaqueLook look);
    ~Transparency();
    Transparency(const Transparency&) = delete;
    Transparency& operator=(const Transparency&) = delete;

private:
    void apply();
    void shape();
    static gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer self);
    static void on_composited_changed(GdkScreen* screen, gpointer self);
    static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);

    GtkWindow* window_;
    WebKitWebView* view_;
    OpaqueLook look_;
    GdkScreen* screen_;
    bool opaque_ = false;
};

}  // namespace nimbra::platform::gtk
