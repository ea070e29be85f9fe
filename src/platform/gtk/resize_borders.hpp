#pragma once
// Resize borders for a frameless window: the window manager draws no frame to
// resize it by, so a thin band inside each edge and corner shows the resize
// cursor and hands a primary press to the window manager's resize
// (gtk_window_begin_resize_drag). The bands are input-only X windows above
// the web view, so the page and its drag regions never see presses there.
// They are gone while the window is maximised or full-screen, and while the
// window manager frames it (the frame has borders of its own).

#include <gtk/gtk.h>

#include <array>

namespace nimbra::platform::gtk {

// How deep a band reaches into the window, and how far along the edges a
// corner's band runs, in logical pixels.
inline constexpr int resize_border_depth = 6;
inline constexpr int resize_corner_reach = 18;

struct ResizeArea {
    GdkRectangle rect{};  // in window coordinates
    GdkWindowEdge edge = GDK_WINDOW_EDGE_NORTH_WEST;
};

// The twelve bands of a window of this size: each edge's middle, and two
// arms of each corner (along its horizontal and its vertical edge). They do
// not overlap and together cover the border band exactly; in a window too
// small for corners of full reach, the corners shrink.
[[nodiscard]] std::array<ResizeArea, 12> resize_areas(int width, int height);

class ResizeBorders {
public:
    // Watches `window`, which must outlive this object. Main thread.
    explicit ResizeBorders(GtkWindow* window);
    ~ResizeBorders();
    ResizeBorders(const ResizeBorders&) = delete;
    ResizeBorders& operator=(const ResizeBorders&) = delete;

private:
    void create_bands();
    void destroy_bands();
    void place_bands();
    void update_visibility();
    [[nodiscard]] bool wanted() const;

    static void on_realize(GtkWidget* widget, gpointer self);
    static void on_unrealize(GtkWidget* widget, gpointer self);
    static void on_map(GtkWidget* widget, gpointer self);
    static void on_size_allocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static void on_decorated(GObject* window, GParamSpec* property, gpointer self);
    static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);

    GtkWindow* window_;
    std::array<GdkWindow*, 12> bands_{};  // while the window is realized
    std::array<GdkWindowEdge, 12> edges_{};
    bool shown_ = false;
};

}  // namespace nimbra::platform::gtk
