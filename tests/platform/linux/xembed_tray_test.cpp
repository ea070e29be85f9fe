// The XEmbed tray icon against a real tray: trayer on the display the test was
// given (with_display.sh starts a private Xvfb), no StatusNotifierWatcher on
// the test's session bus.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/tray.hpp"
#include "platform/linux/tray_host.hpp"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace nimbra::platform::linux_desktop {
namespace {

constexpr const char* icon_name = "nimbra-tray";

void spin_until(const std::function<bool()>& done) {
    // Only a bound for a failing case: each step waits on the X server.
    for (int round = 0; round < 2000 && !done(); ++round) {
        while (gtk_events_pending()) gtk_main_iteration();
        g_usleep(5000);
    }
}

std::string instance_name(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return {};
    std::string name = hint.res_name != nullptr ? hint.res_name : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

// The X windows, anywhere in the tree, whose WM_CLASS instance is `name`.
void find_named(Display* display, Window under, const std::string& name, std::vector<Window>& found) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) return;
    for (unsigned int i = 0; i < count; ++i) {
        if (instance_name(display, children[i]) == name) found.push_back(children[i]);
        find_named(display, children[i], name, found);
    }
    if (children != nullptr) XFree(children);
}

std::optional<Window> viewable_icon_window(Display* display) {
    std::vector<Window> found;
    find_named(display, DefaultRootWindow(display), icon_name, found);
    for (const Window window : found) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            return window;
    }
    return std::nullopt;
}

// A plain square PNG of the given size.
std::vector<std::uint8_t> square_png(int size) {
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(image, 0x3366ccff);
    gchar* bytes = nullptr;
    gsize length = 0;
    const gboolean saved = gdk_pixbuf_save_to_buffer(image, &bytes, &length, "png", nullptr, nullptr);
    g_object_unref(image);
    std::vector<std::uint8_t> png;
    if (saved) png.assign(bytes, bytes + length);
    g_free(bytes);
    return png;
}

struct Complaints {
    std::vector<std::string> messages;
    static void record(const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
        static_cast<Complaints*>(self)->messages.push_back(std::string(domain != nullptr ? domain : "") + ": " +
                                                           message);
    }
};

// The program's own image, and plain squares of the sizes trays ask for: how
// the tray sizes the icon decides which answers GTK waits for.
struct IconImage {
    const char* name;
    int size;  // 0: the program's own image
};

class XEmbedTray : public ::testing::TestWithParam<IconImage> {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        ASSERT_TRUE(GDK_IS_X11_DISPLAY(gdk_display_get_default()));
        gchar* trayer = g_find_program_in_path("trayer");
        if (trayer == nullptr) GTEST_SKIP() << "trayer is not installed (script/bootstrap installs it)";
        g_free(trayer);
        for (const char* domain : {"Gdk", "Gtk", "GLib-GObject"}) {
            handlers_.emplace_back(domain, g_log_set_handler(domain,
                                                             static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL |
                                                                                         G_LOG_LEVEL_WARNING),
                                                             Complaints::record, &complaints_));
        }
    }

    void TearDown() override {
        for (const auto& [domain, id] : handlers_) g_log_remove_handler(domain, id);
        if (tray_ != 0) {
            // The next case starts its own tray and waits for the tray
            // selection to be owned: this tray must have let it go by then,
            // or that case would find the dying tray's window instead.
            kill(tray_, SIGTERM);
            waitpid(tray_, nullptr, 0);
            g_spawn_close_pid(tray_);
            Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
            const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
            spin_until([&] { return XGetSelectionOwner(display, selection) == None; });
        }
    }

    void start_tray() {
        const char* argv[] = {"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                              "--width", "200", "--height", "48", nullptr};
        GError* error = nullptr;
        ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                           G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                  nullptr, nullptr, &tray_, &error))
            << (error != nullptr ? error->message : "");
        Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
        const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        spin_until([&] { return XGetSelectionOwner(display, selection) != None; });
        ASSERT_NE(XGetSelectionOwner(display, selection), static_cast<Window>(None)) << "the tray did not start";
    }

    Complaints complaints_;
    std::vector<std::pair<const char*, guint>> handlers_;
    GPid tray_ = 0;
};

// The tray embeds and shows the icon, which carries its name for trays,
// window-manager rules and tests, and GTK has nothing to complain about on
// the way (an icon renamed after GTK showed it used to end in the critical
// "gdk_window_thaw_toplevel_updates: assertion ... failed").
TEST_P(XEmbedTray, EmbedsTheNamedIconWithoutComplaint) {
    ASSERT_NO_FATAL_FAILURE(start_tray());
    LinuxTrayHost host;
    platform::TrayIconSpec description;
    description.id = icon_name;
    const auto square = GetParam().size > 0 ? square_png(GetParam().size) : std::vector<std::uint8_t>{};
    description.png = GetParam().size > 0 ? std::span<const std::uint8_t>(square) : desktop::tray_image_png();
    ASSERT_FALSE(description.png.empty());
    description.tooltip = "Nimbra";
    description.on_menu_event = [](const std::string&) {};
    description.on_icon_event = [](const platform::TrayEvent&) {};
    ASSERT_TRUE(host.create_icon(std::move(description)).has_value());

    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    spin_until([&] { return host.icon_shown() && viewable_icon_window(display).has_value(); });
    EXPECT_TRUE(host.icon_shown());
    EXPECT_TRUE(viewable_icon_window(display).has_value()) << "no viewable window named " << icon_name;
    // The tray places and sizes the icon after it maps it: GTK handles the
    // map and those answers as they come.
    for (int round = 0; round < 100; ++round) {
        gdk_display_sync(gdk_display_get_default());
        while (gtk_events_pending()) gtk_main_iteration();
        g_usleep(10000);
    }
    EXPECT_EQ(complaints_.messages, std::vector<std::string>{});

    host.remove_icon();
    while (gtk_events_pending()) gtk_main_iteration();
}

INSTANTIATE_TEST_SUITE_P(Images, XEmbedTray,
                         ::testing::Values(IconImage{"own", 0}, IconImage{"square16", 16}, IconImage{"square22", 22},
                                           IconImage{"square32", 32}, IconImage{"square48", 48},
                                           IconImage{"square64", 64}),
                         [](const ::testing::TestParamInfo<IconImage>& image) { return std::string(image.param.name); });

}  // namespace
}  // namespace nimbra::platform::linux_desktop
