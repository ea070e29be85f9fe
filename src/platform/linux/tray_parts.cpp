/*
 * Turns the raw parts of a tray description into ready-made pieces: PNG bytes into a pixbuf, a
 * pixbuf into ARGB bytes, accelerator text into a key value with modifiers, and menu entries into
 * a GtkMenu. build_gtk_menu wraps the pick callback once and passes it to build_item for each
 * entry, which uses parse_accelerator for the shortcut label. After that, a pick travels from the
 * "activate" signal through a heap-allocated PickTarget to the callback. A CheckItem change
 * travels the other way, into the widget, with that handler blocked.
 */
#include "platform/linux/tray_parts.hpp"

#include "common/ascii.hpp"

namespace nimbra::platform::linux_desktop {
namespace {

// What one menu item's "activate" handler needs.
struct PickTarget {
    // A copy, so the handler does not depend on the entries the menu was built from.
    std::string id;
    std::shared_ptr<std::function<void(const std::string&)>> on_pick;
};

void on_activate(GtkMenuItem*, gpointer data) {
    const auto* target = static_cast<PickTarget*>(data);
    (*target->on_pick)(target->id);
}

// GLib runs this when the handler's closure goes, for instance with the menu item, so the signal
// connection owns its PickTarget.
void delete_target(gpointer data, GClosure*) { delete static_cast<PickTarget*>(data); }

GtkWidget* build_item(const platform::MenuEntry& entry,
                      const std::shared_ptr<std::function<void(const std::string&)>>& on_pick) {
    using Kind = platform::MenuEntry::Kind;
    // A separator has no label child and gets no handler, so it leaves before the code that needs
    // either.
    if (entry.kind == Kind::separator) return gtk_separator_menu_item_new();
    GtkWidget* item = entry.kind == Kind::check_item ? gtk_check_menu_item_new_with_label(entry.label.c_str())
                                                     : gtk_menu_item_new_with_label(entry.label.c_str());
    gtk_widget_set_sensitive(item, entry.enabled);
    if (const auto accelerator = parse_accelerator(entry.accelerator)) {
        // Shown beside the label only: the page installs its own reload keys.
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), accelerator->keyval,
                                  accelerator->mask);
    }
    // Setting a check item's mark emits "activate" too; that must not count
    // as a pick, so the first mark goes on before the handler.
    if (entry.kind == Kind::check_item && entry.check)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.check->checked());
    const gulong handler = g_signal_connect_data(item, "activate", G_CALLBACK(on_activate),
                                                 new PickTarget{entry.id, on_pick}, delete_target, GConnectFlags{});
    if (entry.kind == Kind::check_item && entry.check) {
        // A change that comes from the CheckItem only has to move the mark. Without the block,
        // set_active would emit "activate" and on_activate would report it as a pick by the user.
        entry.check->subscribe([item, handler](bool checked) {
            g_signal_handler_block(item, handler);
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
            g_signal_handler_unblock(item, handler);
        });
    }
    return item;
}

// A letter, a digit or a function key F1 to F24.
bool is_key_name(const std::string& part) {
    if (part.size() == 1) return g_ascii_isalnum(part[0]);
    if (part.size() < 2 || part.size() > 3 || part[0] != 'F') return false;
    if (part.find_first_not_of("0123456789", 1) != std::string::npos) return false;
    // At most two digits are left here, so stoi can neither throw nor overflow. "F0" and "F25"
    // fail the range check below.
    const int number = std::stoi(part.substr(1));
    return number >= 1 && number <= 24;
}

}  // namespace

Result<glib::GObjectPtr<GdkPixbuf>> decode_png(std::span<const std::uint8_t> png) {
    glib::GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return fail(ErrorKind::unsupported, "no PNG decoder");
    GError* raw_error = nullptr;
    const bool written = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), &raw_error);
    // Closing ends the decoding, so data that stops too early can still fail here. When the write
    // has failed, raw_error is already set, and a GError must not be written over, hence the
    // nullptr.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr);
    glib::GErrorPtr error(raw_error);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !image)
        return fail(ErrorKind::invalid_input,
                    std::string("the tray image cannot be decoded: ") + (error ? error->message : "no image"));
    // The loader owns the pixbuf and drops its reference on return; the extra one taken here
    // belongs to the caller.
    return glib::GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(image)));
}

std::vector<std::uint8_t> argb32_pixels(GdkPixbuf* image) {
    const int width = gdk_pixbuf_get_width(image);
    const int height = gdk_pixbuf_get_height(image);
    const int stride = gdk_pixbuf_get_rowstride(image);
    const int channels = gdk_pixbuf_get_n_channels(image);
    const bool alpha = gdk_pixbuf_get_has_alpha(image);
    // Read-only access, which spares the pixbuf from making a writable copy of its pixels.
    const guchar* data = gdk_pixbuf_read_pixels(image);
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may end in padding, so a row starts at y * stride and not at y * width *
            // channels. A pixel stored as R=10, G=20, B=30, A=80 goes out as 80, 10, 20, 30;
            // without an alpha channel the first byte is 255.
            const guchar* p = data + y * stride + x * channels;
            out.push_back(alpha ? p[3] : 0xff);
            out.push_back(p[0]);
            out.push_back(p[1]);
            out.push_back(p[2]);
        }
    }
    return out;
}

// Splits at each '+': every part before the last must be a modifier, and the last must be a key.
// For "CmdOrCtrl+R" the first round finds '+' at 9, adds "Control" with GDK_CONTROL_MASK and sets
// begin to 10; the second finds no '+' and ends with key "r". "Ctrl+" leaves an empty key and
// gives nothing.
std::optional<Accelerator> parse_accelerator(const std::string& text) {
    if (text.empty()) return std::nullopt;
    Accelerator accelerator;
    std::size_t begin = 0;
    while (true) {
        const auto plus = text.find('+', begin);
        const std::string part = text.substr(begin, plus == std::string::npos ? std::string::npos : plus - begin);
        if (plus == std::string::npos) {
            if (!is_key_name(part)) return std::nullopt;
            // GDK names letter keys by case, and "R" would be the shifted key, so a single letter
            // is lowered. Function keys keep their capital F.
            accelerator.key = part.size() == 1 ? std::string(1, ascii_lower(part[0])) : part;
            accelerator.keyval = gdk_keyval_from_name(accelerator.key.c_str());
            // is_key_name lets a spelling such as "F05" through, but GDK knows no key of that
            // name, so it is turned down here.
            if (accelerator.keyval == GDK_KEY_VoidSymbol || accelerator.keyval == 0) return std::nullopt;
            return accelerator;
        }
        struct Modifier {
            const char* name;
            const char* dbus_name;
            GdkModifierType mask;
        };
        static constexpr Modifier modifiers[] = {
            {"CmdOrCtrl", "Control", GDK_CONTROL_MASK}, {"CommandOrControl", "Control", GDK_CONTROL_MASK},
            {"Ctrl", "Control", GDK_CONTROL_MASK},      {"Control", "Control", GDK_CONTROL_MASK},
            {"Shift", "Shift", GDK_SHIFT_MASK},         {"Alt", "Alt", GDK_MOD1_MASK},
            {"Option", "Alt", GDK_MOD1_MASK},           {"Super", "Super", GDK_SUPER_MASK},
            {"Meta", "Super", GDK_SUPER_MASK},
        };
        const Modifier* found = nullptr;
        // Modifier names match in any case, unlike the F of a function key. Aliases end in the
        // same D-Bus name and mask: "Option" and "Alt" both give "Alt" with GDK_MOD1_MASK.
        for (const auto& modifier : modifiers)
            if (g_ascii_strcasecmp(modifier.name, part.c_str()) == 0) found = &modifier;
        if (!found) return std::nullopt;
        accelerator.modifiers.emplace_back(found->dbus_name);
        accelerator.mask = static_cast<GdkModifierType>(accelerator.mask | found->mask);
        begin = plus + 1;
    }
}

glib::GObjectPtr<GtkWidget> build_gtk_menu(const std::vector<platform::MenuEntry>& entries,
                                           std::function<void(const std::string&)> on_pick) {
    // One callable shared by all items; each PickTarget holds a reference, so it lasts as long as
    // the last handler that may call it.
    auto shared_pick = std::make_shared<std::function<void(const std::string&)>>(std::move(on_pick));
    GtkWidget* menu = gtk_menu_new();
    // A new menu carries a floating reference. Sinking it makes it an owned one, which the
    // returned pointer takes over.
    g_object_ref_sink(menu);
    for (const auto& entry : entries) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(entry, shared_pick));
    // GTK 3 widgets start hidden, so the items must be shown here or the menu would pop up empty.
    gtk_widget_show_all(menu);
    return glib::GObjectPtr<GtkWidget>(menu);
}

}  // namespace nimbra::platform::linux_desktop
