#pragma once
// The tray icon as a StatusNotifierItem on the session bus, with its menu
// exported through com.canonical.dbusmenu. Hosts call Activate on a left
// click and show the exported menu on a right click; a host without menu
// support calls ContextMenu, which pops up the GTK menu. Main thread.

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/tray_host.hpp"
#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::linux_desktop {

inline constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
inline constexpr const char* item_path = "/StatusNotifierItem";
inline constexpr const char* menu_path = "/StatusNotifierItem/Menu";

// True when a StatusNotifierWatcher owns its name on the bus.
[[nodiscard]] bool watcher_present(GDBusConnection* bus);

class StatusNotifierItem {
public:
    // Exports the item and its menu under a bus name of its own and registers
    // with the watcher (again whenever a watcher appears). `description` supplies
    // the identity and the handlers; `context_menu` is kept.
    [[nodiscard]] static Result<std::unique_ptr<StatusNotifierItem>> create(
        GDBusConnection* bus, const platform::TrayIconSpec& description, GdkPixbuf* image, glib::GObjectPtr<GtkWidget> context_menu);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Drops the bus name and the objects, so hosts remove the icon.
    void remove();

    struct State;

private:
    explicit StatusNotifierItem(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace nimbra::platform::linux_desktop
