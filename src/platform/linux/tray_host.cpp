#include "platform/linux/tray_host.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <string>

#include "platform/linux/status_notifier_item.hpp"
#include "platform/linux/tray_parts.hpp"

namespace nimbra::platform::linux_desktop {
namespace {

// GtkStatusIcon is deprecated, but it is the only way GTK 3 speaks XEmbed,
// which trays without StatusNotifierItem support still use.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

struct StatusIconRoute {
    glib::GObjectPtr<GtkStatusIcon> icon;
    glib::GObjectPtr<GtkWidget> menu;
    std::function<void(const platform::TrayEvent&)> on_icon_event;
};

platform::MouseButton button_of(guint button) {
    switch (button) {
        case 1: return platform::MouseButton::left;
        case 2: return platform::MouseButton::middle;
        default: return platform::MouseButton::right;
    }
}

gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* route = static_cast<StatusIconRoute*>(data);
    platform::TrayEvent tray_event;
    tray_event.kind = event->type == GDK_2BUTTON_PRESS ? platform::TrayEventKind::double_click
                                                       : platform::TrayEventKind::click;
    tray_event.button = button_of(event->button);
    tray_event.state = event->type == GDK_BUTTON_RELEASE ? platform::ButtonState::up : platform::ButtonState::down;
    route->on_icon_event(tray_event);
    if (event->type == GDK_BUTTON_RELEASE && event->button == 3)
        gtk_menu_popup_at_pointer(GTK_MENU(route->menu.get()), reinterpret_cast<GdkEvent*>(event));
    return TRUE;  // the icon's own press handling (activate, popup-menu) stays out
}

#ifdef GDK_WINDOWING_X11
// Trays, window-manager rules and tests tell the icon's X window apart by the
// icon's name, the instance name (and class) of its WM_CLASS.
void write_window_class(GdkWindow* window, const std::string& name) {
    const std::string both = name + '\0' + name + '\0';
    gdk_property_change(window, gdk_atom_intern_static_string("WM_CLASS"), gdk_atom_intern_static_string("STRING"),
                        8, GDK_PROP_MODE_REPLACE, reinterpret_cast<const guchar*>(both.data()),
                        static_cast<gint>(both.size()));
}

void on_tray_window_realized(GtkWidget* widget, gpointer name) {
    write_window_class(gtk_widget_get_window(widget), static_cast<const char*>(name));
}

// Not gtk_status_icon_set_name: on the icon GTK has just shown, it re-creates
// the X window while GTK still waits for the answer to the first window's
// size request. That answer then thaws the new window's updates once too
// often, and a tray that embeds the icon gets GTK's critical
// "gdk_window_thaw_toplevel_updates: assertion ... failed". The class goes
// onto the window GTK made, and onto each one it makes later (a tray that
// comes, goes or wants another visual).
void name_tray_window(GtkStatusIcon* icon, const std::string& name) {
    const guint32 id = gtk_status_icon_get_x11_window_id(icon);
    GdkWindow* window = id == 0 ? nullptr : gdk_x11_window_lookup_for_display(gdk_display_get_default(), id);
    if (window == nullptr) return;
    gpointer widget = nullptr;
    gdk_window_get_user_data(window, &widget);
    if (widget == nullptr) return;
    write_window_class(window, name);
    g_signal_connect_data(widget, "realize", G_CALLBACK(on_tray_window_realized), g_strdup(name.c_str()),
                          [](gpointer data, GClosure*) { g_free(data); }, G_CONNECT_AFTER);
}
#endif

std::unique_ptr<StatusIconRoute> make_status_icon(const platform::TrayIconSpec& description, GdkPixbuf* image,
                                                  glib::GObjectPtr<GtkWidget> menu) {
    auto route = std::make_unique<StatusIconRoute>();
    route->icon.reset(gtk_status_icon_new_from_pixbuf(image));
    route->menu = std::move(menu);
    route->on_icon_event = description.on_icon_event;
#ifdef GDK_WINDOWING_X11
    name_tray_window(route->icon.get(), description.id);
#endif
    gtk_status_icon_set_title(route->icon.get(), description.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(route->icon.get(), description.tooltip.c_str());
    g_signal_connect(route->icon.get(), "button-press-event", G_CALLBACK(on_button), route.get());
    g_signal_connect(route->icon.get(), "button-release-event", G_CALLBACK(on_button), route.get());
    gtk_status_icon_set_visible(route->icon.get(), TRUE);
    return route;
}

void hide_status_icon(StatusIconRoute& route) {
    gtk_status_icon_set_visible(route.icon.get(), FALSE);
    gdk_display_flush(gdk_display_get_default());
}

bool status_icon_embedded(StatusIconRoute& route) { return gtk_status_icon_is_embedded(route.icon.get()) != FALSE; }

G_GNUC_END_IGNORE_DEPRECATIONS

// XEmbed trays are X windows. On another display GtkStatusIcon has no tray
// icon of its own, and every image it is given fails GTK's assertion in
// gtk_widget_get_scale_factor.
bool display_has_xembed_trays() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
    return false;
#endif
}

}  // namespace

struct LinuxTrayHost::Icon {
    platform::TrayIconSpec description;  // keeps the handlers alive
    glib::GObjectPtr<GDBusConnection> bus;
    glib::GObjectPtr<GdkPixbuf> image;
    std::unique_ptr<StatusNotifierItem> item;
    std::unique_ptr<StatusIconRoute> status_icon;
    guint watch = 0;  // for a watcher that comes after the XEmbed icon
    bool removed = false;

    ~Icon() {
        if (watch != 0) g_bus_unwatch_name(watch);
    }

    Result<void> become_item() {
        auto made = StatusNotifierItem::create(bus.get(), description, image.get(),
                                               build_gtk_menu(description.menu, description.on_menu_event));
        if (!made) return made.error();
        item = std::move(*made);
        return {};
    }

    // A desktop whose tray host starts after Nimbra (or restarts) gets the
    // item then; the XEmbed icon, which no one embeds, goes.
    static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* icon = static_cast<Icon*>(data);
        if (icon->removed || icon->item) return;
        if (!icon->become_item()) return;
        if (icon->status_icon) hide_status_icon(*icon->status_icon);
        icon->status_icon.reset();
    }
};

LinuxTrayHost::LinuxTrayHost() = default;
LinuxTrayHost::~LinuxTrayHost() = default;

Result<void> LinuxTrayHost::create_icon(platform::TrayIconSpec description) {
    auto image = decode_png(description.png);
    if (!image) return image.error();
    auto icon = std::make_unique<Icon>();
    icon->description = std::move(description);
    icon->image = std::move(*image);
    icon->bus.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (icon->bus && watcher_present(icon->bus.get())) {
        NIMBRA_TRY_VOID(icon->become_item());
    } else {
        const auto& kept = icon->description;
        if (display_has_xembed_trays())
            icon->status_icon =
                make_status_icon(kept, icon->image.get(), build_gtk_menu(kept.menu, kept.on_menu_event));
        if (icon->bus)
            icon->watch = g_bus_watch_name_on_connection(icon->bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                         Icon::on_watcher_appeared, nullptr, icon.get(), nullptr);
    }
    icon_ = std::move(icon);
    return {};
}

void LinuxTrayHost::remove_icon() {
    if (!icon_) return;
    icon_->removed = true;
    if (icon_->item) icon_->item->remove();
    if (icon_->status_icon) hide_status_icon(*icon_->status_icon);
}

bool LinuxTrayHost::icon_shown() {
    if (!icon_ || icon_->removed) return false;
    if (icon_->item) return icon_->bus && watcher_present(icon_->bus.get());
    return icon_->status_icon && status_icon_embedded(*icon_->status_icon);
}

}  // namespace nimbra::platform::linux_desktop
