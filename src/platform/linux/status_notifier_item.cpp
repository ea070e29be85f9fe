/*
 * Puts a tray icon on the session bus as one object that answers property reads and clicks, and a
 * second one that carries the menu. create fills a State on the heap, exports both objects,
 * requests a bus name and then watches for the tray watcher, registering with it each time it
 * appears. The callbacks get that State as their data pointer, so it must keep its address until
 * remove has withdrawn them. Host calls go through method_call to the icon handler or the GTK
 * menu; menu choices go through on_menu_item_activated to the menu handler.
 */
#include "platform/linux/status_notifier_item.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <atomic>

#include "platform/linux/tray_parts.hpp"

namespace nimbra::platform::linux_desktop {
namespace {

constexpr const char* item_interface = "org.kde.StatusNotifierItem";

// GDBus checks incoming calls and property reads against this description before it calls
// method_call or get_property, so a name or signature changed here must be changed there too.
// Scroll is declared so that hosts get a normal reply, though method_call does nothing further
// with it.
constexpr const char* introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// The element type is given explicitly because an empty array has no child to take it from.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The themed name only when the icon theme has it (the package installs it;
// a copy run from its build folder has none): a host that prefers a name to
// the pixmap would otherwise draw a missing image.
std::string themed_icon_name(const std::string& name) {
    if (name.empty()) return {};
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    return theme != nullptr && gtk_icon_theme_has_icon(theme, name.c_str()) ? name : std::string();
}

}  // namespace

// Everything the bus and menu callbacks need. It is held by pointer, so moving ownership into the
// finished StatusNotifierItem leaves the address registered with GDBus unchanged.
struct StatusNotifierItem::State {
    glib::GObjectPtr<GDBusConnection> bus;
    std::string bus_name;
    std::string id;
    std::string title;
    std::string icon_name;  // empty: hosts draw the pixmap
    std::string tooltip;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    std::function<void(const std::string&)> on_menu_event;
    std::function<void(const platform::TrayEvent&)> on_icon_event;
    glib::GObjectPtr<GtkWidget> context_menu;
    glib::GObjectPtr<DbusmenuServer> menu_server;
    // Pairs each exported item with its entry's id, since an activation reports just the item; it
    // also holds a reference to the item.
    std::vector<std::pair<glib::GObjectPtr<DbusmenuMenuitem>, std::string>> menu_items;
    int menu_x = 0;  // where the host wants the context menu
    int menu_y = 0;
    // For registration and watch, 0 means there is none, and remove skips that step.
    guint registration = 0;
    guint watch = 0;
    bool owns_name = false;

    GVariant* pixmaps() const {
        // The bytes are copied into the variant, so the reply does not depend on the pixels vector
        // afterwards.
        GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixels.data(), pixels.size(), 1);
        // The @ inserts the ready-made byte array as it is; the floating references pass from
        // bytes to pixmap to the returned array, so nothing is unreferenced here.
        GVariant* pixmap = g_variant_new("(ii@ay)", width, height, bytes);
        return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &pixmap, 1);
    }
};

namespace {

using State = StatusNotifierItem::State;

// GTK calls this back while placing the menu, which is why the host's point travels through State
// and not through arguments.
void place_at_host_point(GtkMenu*, gint* x, gint* y, gboolean* push_in, gpointer data) {
    const auto* state = static_cast<State*>(data);
    *x = state->menu_x;
    *y = state->menu_y;
    *push_in = TRUE;
}

// The host asks from outside any input event of ours, so there is no event to
// anchor gtk_menu_popup_at_pointer to; the older call places the menu at the
// host's point and still takes the pointer and keyboard.
void pop_up_context_menu(State& state) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_menu_popup(GTK_MENU(state.context_menu.get()), nullptr, nullptr, place_at_host_point, &state, 0,
                   gtk_get_current_event_time());
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Runs for each method call a host makes on the item; unknown names cannot arrive, because GDBus
// rejects what the introspection does not declare.
void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer data) {
    auto* state = static_cast<State*>(data);
    // The reply goes out before the handler runs, so a slow handler does not keep the host
    // waiting. The methods return nothing, hence the null value. This call also consumes the
    // invocation, which must not be answered a second time.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string name = method;
    using platform::TrayEvent;
    if (name == "Activate") {
        // The host reports a finished click as a single call, so it becomes one event with the
        // button up, with no press before it.
        state->on_icon_event(TrayEvent{platform::TrayEventKind::click, platform::MouseButton::left, platform::ButtonState::up});
    } else if (name == "SecondaryActivate") {
        state->on_icon_event(TrayEvent{platform::TrayEventKind::click, platform::MouseButton::middle, platform::ButtonState::up});
    } else if (name == "ContextMenu") {
        // The point has to be stored before the menu pops up, because place_at_host_point reads it
        // from there.
        g_variant_get(parameters, "(ii)", &state->menu_x, &state->menu_y);
        pop_up_context_menu(*state);
    }
}

// Each read builds a new floating variant, which GDBus takes over. The type must match the one
// declared in the introspection, so a new property needs both.
GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                       gpointer data) {
    const auto* state = static_cast<State*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(state->id.c_str());
    if (name == "Title") return g_variant_new_string(state->title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(state->icon_name.c_str());
    if (name == "IconPixmap") return state->pixmaps();
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    // The four parts are icon name, icon pixmaps, title and body text; the tooltip goes in as the
    // title and the others stay empty.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), state->tooltip.c_str(), "");
    // False tells hosts that the item handles Activate itself, so a left click need not open the
    // menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(false);
    if (name == "Menu") return g_variant_new_object_path(menu_path);
    return g_variant_new_string("");  // the icon, overlay and movie names: none
}

// There is no setter, as the properties are declared read-only.
constexpr GDBusInterfaceVTable vtable = {method_call, get_property, nullptr, {}};

// Called if a watcher already owns the name when the watch starts, and again when a new one takes
// it, so a restarted tray gets the icon back. The call is sent without waiting for an answer.
void register_with_watcher(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    const auto* state = static_cast<State*>(data);
    // A watcher that refuses leaves the icon unseen; that is the desktop's call.
    g_dbus_connection_call(bus, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", state->bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, nullptr, nullptr);
}

void on_menu_item_activated(DbusmenuMenuitem* item, guint, gpointer data) {
    auto* state = static_cast<State*>(data);
    for (const auto& [menu_item, id] : state->menu_items)
        if (menu_item.get() == item) state->on_menu_event(id);
}

// Builds one flat level: each entry becomes a direct child of an invisible root, in the order
// given. The items signal back through state, so it must outlive the exported menu.
void export_menu(State& state, const std::vector<platform::MenuEntry>& entries) {
    using Kind = platform::MenuEntry::Kind;
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    dbusmenu_menuitem_property_set(root, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    for (const auto& entry : entries) {
        DbusmenuMenuitem* item = dbusmenu_menuitem_new();
        if (entry.kind == Kind::separator) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.label.c_str());
            dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
            // A shortcut is a list of chords, each a list of key names with the modifiers first.
            // Modifiers Control and Shift with key Q give [["Control", "Shift", "Q"]]. An
            // accelerator that does not parse leaves the item without a shortcut.
            if (const auto accelerator = parse_accelerator(entry.accelerator)) {
                GVariantBuilder keys;
                g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
                for (const auto& modifier : accelerator->modifiers) g_variant_builder_add(&keys, "s", modifier.c_str());
                g_variant_builder_add(&keys, "s", accelerator->key.c_str());
                GVariant* chord = g_variant_builder_end(&keys);
                dbusmenu_menuitem_property_set_variant(item, DBUSMENU_MENUITEM_PROP_SHORTCUT,
                                                       g_variant_new_array(G_VARIANT_TYPE("as"), &chord, 1));
            }
            // Separators are not connected, so they never reach the menu handler.
            g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item_activated), &state);
        }
        // A check entry without a check object is exported as a plain item with no tick.
        if (entry.kind == Kind::check_item && entry.check) {
            dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
            dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                               entry.check->checked() ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                                      : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
            // The first state is set above; later changes reported by the check object are written
            // to the same property, so the menu need not be exported again.
            entry.check->subscribe([item](bool checked) {
                dbusmenu_menuitem_property_set_int(item, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                                   checked ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                           : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
            });
        }
        dbusmenu_menuitem_child_append(root, item);
        state.menu_items.emplace_back(glib::GObjectPtr<DbusmenuMenuitem>(item), entry.id);
    }
    // Must be the path that get_property returns for Menu, since hosts find the menu through that
    // property.
    state.menu_server.reset(dbusmenu_server_new(menu_path));
    dbusmenu_server_set_root(state.menu_server.get(), root);
    g_object_unref(root);  // the server holds it
}

}  // namespace

// Asks the bus daemon and blocks for at most 2 seconds. A failed or timed-out call counts as no
// watcher.
bool watcher_present(GDBusConnection* bus) {
    glib::GErrorPtr error;
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &raw);
    error.reset(raw);
    if (!reply) return false;
    gboolean owned = false;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

StatusNotifierItem::StatusNotifierItem(std::unique_ptr<State> state) : state_(std::move(state)) {}

StatusNotifierItem::~StatusNotifierItem() { remove(); }

Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* bus,
                                                                       const platform::TrayIconSpec& description,
                                                                       GdkPixbuf* image,
                                                                       glib::GObjectPtr<GtkWidget> context_menu) {
    // Numbers the icons of this process so that their bus names differ: in process 4321 the first
    // is org.kde.StatusNotifierItem-4321-1 and the second ends in -2.
    static std::atomic<int> serial = 0;
    auto state = std::make_unique<State>();
    // The caller keeps its own reference to the connection; this one lets remove use the bus
    // later.
    state->bus.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    state->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    state->id = description.id;
    state->title = description.tooltip;
    state->icon_name = themed_icon_name(description.icon_name);
    state->tooltip = description.tooltip;
    state->width = gdk_pixbuf_get_width(image);
    state->height = gdk_pixbuf_get_height(image);
    state->pixels = argb32_pixels(image);
    state->on_menu_event = description.on_menu_event;
    state->on_icon_event = description.on_icon_event;
    state->context_menu = std::move(context_menu);

    GError* raw = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &raw);
    glib::GErrorPtr error(raw);
    if (!node) return fail(std::string("tray interface: ") + error->message);
    state->registration = g_dbus_connection_register_object(bus, item_path, node->interfaces[0], &vtable,
                                                            state.get(), nullptr, &raw);
    // The registration holds its own reference to the interface description, so the parsed node
    // can go.
    g_dbus_node_info_unref(node);
    error.reset(raw);
    if (!state->registration) return fail(ErrorKind::io, std::string("cannot export the tray icon: ") + error->message);

    // The menu is exported before the watcher hears of the item, so a host that reads Menu
    // straight away finds an object there.
    export_menu(*state, description.menu);

    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", state->bus_name.c_str(), 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &raw);
    error.reset(raw);
    if (!reply) return fail(ErrorKind::io, std::string("cannot name the tray icon on the bus: ") + error->message);
    g_variant_unref(reply);
    // From here on, remove has a name to give back.
    state->owns_name = true;

    // Comes last because a registered item may be queried at once: the object, the menu and the
    // name must already exist.
    state->watch = g_bus_watch_name_on_connection(bus, watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  register_with_watcher, nullptr, state.get(), nullptr);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<StatusNotifierItem>(new StatusNotifierItem(std::move(state)));
}

// Stops the watch first, so that no new registration is sent while the objects go. A second call
// does nothing, because the cleared bus marks the work as done; this is what lets the destructor
// call it again. State itself stays until the object is destroyed.
void StatusNotifierItem::remove() {
    auto& state = *state_;
    if (!state.bus) return;
    if (state.watch) g_bus_unwatch_name(state.watch);
    if (state.registration) g_dbus_connection_unregister_object(state.bus.get(), state.registration);
    state.menu_server.reset();
    if (state.owns_name) {
        GVariant* reply = g_dbus_connection_call_sync(
            state.bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
            g_variant_new("(s)", state.bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
    }
    // Pushes out what is still queued, so that the bus learns of the removal even if the process
    // ends right after.
    g_dbus_connection_flush_sync(state.bus.get(), nullptr, nullptr);
    state.bus.reset();
}

}  // namespace nimbra::platform::linux_desktop
