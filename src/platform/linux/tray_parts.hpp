#pragma once
// Pieces both tray routes share: the decoded image, the accelerator text and
// the GTK menu (the fallback icon's menu, and the one a StatusNotifierItem
// host asks for with ContextMenu). Main thread, GTK initialised.

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/tray_host.hpp"
#include "platform/glib/glib_handles.hpp"

namespace nimbra::platform::linux_desktop {

// Decodes PNG bytes; the decoder's error otherwise.
[[nodiscard]] Result<glib::GObjectPtr<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png);

// The image as StatusNotifierItem pixels: ARGB32, each pixel's bytes A, R,
// G, B (network byte order), rows top to bottom.
[[nodiscard]] std::vector<std::uint8_t> argb32_pixels(GdkPixbuf* image);

struct Accelerator {
    std::vector<std::string> modifiers;  // "Control", "Shift", "Alt", "Super"
    std::string key;                     // a GDK key name: "r", "F5"
    guint keyval = 0;
    GdkModifierType mask{};
};

// "CmdOrCtrl+R" and the like; nothing when the text cannot be read.
[[nodiscard]] std::optional<Accelerator> parse_accelerator(const std::string& text);

// A menu of the entries. Picking an item calls `on_pick` with its id; check
// items follow their CheckItem. The menu lives as long as the returned
// reference.
[[nodiscard]] glib::GObjectPtr<GtkWidget> build_gtk_menu(const std::vector<platform::MenuEntry>& entries,
                                                         std::function<void(const std::string&)> on_pick);

}  // namespace nimbra::platform::linux_desktop
