#pragma once
// The zoom keys and Ctrl+scroll of one web view (see WindowSpec::zoom_keys).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>

#include "platform/page_zoom.hpp"

namespace nimbra::platform::gtk {

// Ctrl with plus, = (plus without Shift on most layouts), the keypad's +;
// minus, the keypad's -; 0, the keypad's 0. Alt, Super or Meta with them
// leaves the key to others.
[[nodiscard]] std::optional<ZoomStep> zoom_step_of(const GdkEventKey& event);

// Listens to `view` for as long as it lives or this object does.
class PageZoomInput {
public:
    explicit PageZoomInput(WebKitWebView* view);
    ~PageZoomInput();
    PageZoomInput(const PageZoomInput&) = delete;
    PageZoomInput& operator=(const PageZoomInput&) = delete;

private:
    static gboolean on_key_press(GtkWidget* view, GdkEventKey* event, gpointer self);
    static gboolean on_scroll(GtkWidget* view, GdkEventScroll* event, gpointer self);
    void step(ZoomStep step);

    WebKitWebView* view_;
    double smooth_scroll_ = 0;  // a touchpad's scrolling, until it makes a step
};

}  // namespace nimbra::platform::gtk
