/*
 * Twelve input-only child windows along the rim of a GtkWindow act as its resize handles.
 * Realizing the window creates them and unrealizing destroys them; in between, the map, state and
 * decoration signals recompute shown_ and then place the bands, while a new size only places them
 * again. The rectangles, bands_ and edges_ share one index, set by the order of the list in
 * resize_areas, and a button press is traced back to its edge through that index.
 */
#include "platform/gtk/resize_borders.hpp"

#include <algorithm>

namespace nimbra::platform::gtk {
namespace {

// The cursor of each edge: its CSS name, and the X core cursor for a
// display whose cursor theme lacks the name.
struct EdgeCursor {
    GdkWindowEdge edge;
    const char* name;
    GdkCursorType fallback;
};

constexpr std::array<EdgeCursor, 8> edge_cursors{{
    {GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize", GDK_TOP_LEFT_CORNER},
    {GDK_WINDOW_EDGE_NORTH, "n-resize", GDK_TOP_SIDE},
    {GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize", GDK_TOP_RIGHT_CORNER},
    {GDK_WINDOW_EDGE_WEST, "w-resize", GDK_LEFT_SIDE},
    {GDK_WINDOW_EDGE_EAST, "e-resize", GDK_RIGHT_SIDE},
    {GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize", GDK_BOTTOM_LEFT_CORNER},
    {GDK_WINDOW_EDGE_SOUTH, "s-resize", GDK_BOTTOM_SIDE},
    {GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize", GDK_BOTTOM_RIGHT_CORNER},
}};

// The caller owns the returned reference and must drop it.
GdkCursor* cursor_for(GdkDisplay* display, GdkWindowEdge edge) {
    // The result is used unchecked: the table has an entry for each of the eight GdkWindowEdge
    // values, so a new or removed row must keep that true.
    const auto* entry = std::find_if(edge_cursors.begin(), edge_cursors.end(),
                                     [edge](const EdgeCursor& candidate) { return candidate.edge == edge; });
    if (GdkCursor* named = gdk_cursor_new_from_name(display, entry->name)) return named;
    return gdk_cursor_new_for_display(display, entry->fallback);
}

bool is_empty(const GdkRectangle& rect) { return rect.width <= 0 || rect.height <= 0; }

}  // namespace

std::array<ResizeArea, 12> resize_areas(int width, int height) {
    width = std::max(width, 0);
    height = std::max(height, 0);
    // Half of each side caps the depth, so opposite bands cannot overlap: a window of 200 by 8
    // gets min(6, 100, 4) = 4.
    const int depth = std::min({resize_border_depth, width / 2, height / 2});
    // A corner reaches at most half way along its side and never less than the depth, so no extent
    // below turns negative. For 100 by 20 the depth is 6, reach_x is 18 and reach_y is 10: the
    // north band is 64 wide, the west band 20 - 2 * 10 = 0 high, and arm_y is 4.
    const int reach_x = std::max(depth, std::min(resize_corner_reach, width / 2));
    const int reach_y = std::max(depth, std::min(resize_corner_reach, height / 2));
    const int arm_y = reach_y - depth;  // a corner's vertical arm, below or above its horizontal one
    // The order must be the same for every size, as the edges are recorded once while the
    // rectangles are computed anew on each placement.
    return {{
        {{reach_x, 0, width - 2 * reach_x, depth}, GDK_WINDOW_EDGE_NORTH},
        {{reach_x, height - depth, width - 2 * reach_x, depth}, GDK_WINDOW_EDGE_SOUTH},
        {{0, reach_y, depth, height - 2 * reach_y}, GDK_WINDOW_EDGE_WEST},
        {{width - depth, reach_y, depth, height - 2 * reach_y}, GDK_WINDOW_EDGE_EAST},
        {{0, 0, reach_x, depth}, GDK_WINDOW_EDGE_NORTH_WEST},
        {{0, depth, depth, arm_y}, GDK_WINDOW_EDGE_NORTH_WEST},
        {{width - reach_x, 0, reach_x, depth}, GDK_WINDOW_EDGE_NORTH_EAST},
        {{width - depth, depth, depth, arm_y}, GDK_WINDOW_EDGE_NORTH_EAST},
        {{0, height - depth, reach_x, depth}, GDK_WINDOW_EDGE_SOUTH_WEST},
        {{0, height - reach_y, depth, arm_y}, GDK_WINDOW_EDGE_SOUTH_WEST},
        {{width - reach_x, height - depth, reach_x, depth}, GDK_WINDOW_EDGE_SOUTH_EAST},
        {{width - depth, height - reach_y, depth, arm_y}, GDK_WINDOW_EDGE_SOUTH_EAST},
    }};
}

ResizeBorders::ResizeBorders(GtkWindow* window) : window_(window) {
    // Only the edges are read here, and they do not depend on the size, so 0 by 0 will do.
    const auto areas = resize_areas(0, 0);
    for (std::size_t i = 0; i < areas.size(); ++i) edges_[i] = areas[i].edge;
    GtkWidget* widget = GTK_WIDGET(window_);
    gtk_widget_add_events(widget, GDK_BUTTON_PRESS_MASK | GDK_STRUCTURE_MASK);
    // GTK runs these handlers after its own realize step and before its own unrealize step, so the
    // window's GdkWindow exists in both.
    g_signal_connect(widget, "realize", G_CALLBACK(on_realize), this);
    g_signal_connect(widget, "unrealize", G_CALLBACK(on_unrealize), this);
    g_signal_connect(widget, "map", G_CALLBACK(on_map), this);
    g_signal_connect(widget, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(widget, "notify::decorated", G_CALLBACK(on_decorated), this);
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_button_press), this);
    // A window that is already realized will not send the signal again, so its work is done here.
    if (gtk_widget_get_realized(widget)) {
        create_bands();
        update_visibility();
    }
}

ResizeBorders::~ResizeBorders() {
    // The handlers carry a raw pointer to this object, so they go before anything is torn down.
    g_signal_handlers_disconnect_by_data(window_, this);
    destroy_bands();
}

void ResizeBorders::create_bands() {
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindow* parent = gtk_widget_get_window(widget);
    GdkDisplay* display = gtk_widget_get_display(widget);
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        GdkWindowAttr attributes{};
        attributes.window_type = GDK_WINDOW_CHILD;
        attributes.wclass = GDK_INPUT_ONLY;
        // A placeholder, as a window cannot have zero size; place_bands sets the real geometry.
        attributes.width = 1;
        attributes.height = 1;
        attributes.event_mask = GDK_BUTTON_PRESS_MASK;
        attributes.cursor = cursor_for(display, edges_[i]);
        // The mask tells GDK that the cursor field is filled in; a null cursor leaves the band
        // with its parent's.
        bands_[i] = gdk_window_new(parent, &attributes, GDK_WA_CURSOR);
        // The band holds a reference of its own, so the one from cursor_for is dropped.
        if (attributes.cursor != nullptr) g_object_unref(attributes.cursor);
        // Its events go to the GtkWindow, which tells the bands apart.
        gtk_widget_register_window(widget, bands_[i]);
    }
    // New bands start hidden; the update_visibility call that follows create_bands decides whether
    // they show.
    shown_ = false;
    place_bands();
}

void ResizeBorders::destroy_bands() {
    for (GdkWindow*& band : bands_) {
        if (band == nullptr) continue;
        // The band must be unregistered while it still exists. Clearing the entry afterwards makes
        // a second call harmless, as when the destructor runs after an unrealize.
        gtk_widget_unregister_window(GTK_WIDGET(window_), band);
        gdk_window_destroy(band);
        band = nullptr;
    }
    shown_ = false;
}

void ResizeBorders::place_bands() {
    // The bands are created and destroyed together, so the first stands for all. Signals such as
    // size-allocate can arrive before there are any.
    if (bands_[0] == nullptr) return;
    GtkWidget* widget = GTK_WIDGET(window_);
    const auto areas = resize_areas(gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const GdkRectangle& rect = areas[i].rect;
        // An empty area is hidden rather than resized, since the smallest window is one pixel and
        // would still catch presses.
        if (!shown_ || is_empty(rect)) {
            gdk_window_hide(bands_[i]);
            continue;
        }
        gdk_window_move_resize(bands_[i], rect.x, rect.y, rect.width, rect.height);
        // Above the web view's own window, which comes after them.
        gdk_window_show(bands_[i]);
    }
}

bool ResizeBorders::wanted() const {
    GtkWidget* widget = GTK_WIDGET(window_);
    // The realized check comes first because the state below is read from the GdkWindow, which
    // exists only then.
    if (!gtk_widget_get_realized(widget) || gtk_window_get_decorated(window_) || !gtk_window_get_resizable(window_))
        return false;
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(widget));
    return (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) == 0;
}

void ResizeBorders::update_visibility() {
    shown_ = wanted();
    place_bands();
}

void ResizeBorders::on_realize(GtkWidget*, gpointer self) {
    auto* borders = static_cast<ResizeBorders*>(self);
    borders->create_bands();
    borders->update_visibility();
}

void ResizeBorders::on_unrealize(GtkWidget*, gpointer self) { static_cast<ResizeBorders*>(self)->destroy_bands(); }

// The web view's window exists from the window's first map on: the bands
// go above it.
void ResizeBorders::on_map(GtkWidget*, gpointer self) { static_cast<ResizeBorders*>(self)->update_visibility(); }

// A new size moves the bands but does not change whether they are wanted, so shown_ stays as it
// is.
void ResizeBorders::on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self) {
    static_cast<ResizeBorders*>(self)->place_bands();
}

gboolean ResizeBorders::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
    static_cast<ResizeBorders*>(self)->update_visibility();
    return FALSE;
}

void ResizeBorders::on_decorated(GObject*, GParamSpec*, gpointer self) {
    static_cast<ResizeBorders*>(self)->update_visibility();
}

gboolean ResizeBorders::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* borders = static_cast<ResizeBorders*>(self);
    const auto* band = std::find(borders->bands_.begin(), borders->bands_.end(), event->window);
    // Entries of bands_ are null while the window is unrealized, so a null event window could
    // match one; it is ruled out explicitly.
    if (event->window == nullptr || band == borders->bands_.end()) return FALSE;
    // Other buttons, and the extra events GDK sends for double and triple clicks, are swallowed
    // without starting a resize.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_PRIMARY) return TRUE;
    const auto edge = borders->edges_[static_cast<std::size_t>(band - borders->bands_.begin())];
    // The window manager takes over the drag and needs the pointer's position on the root window,
    // not within the band.
    gtk_window_begin_resize_drag(borders->window_, edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
}

}  // namespace nimbra::platform::gtk
