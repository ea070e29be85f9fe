#pragma once
// The small window that tells the user no web browser could be opened and
// offers the address to copy, for a link or a sign-in the user asked for.
// Not modal, above other windows; one at a time: a later failure shows its
// address in the same window. Main thread.

#include <gtk/gtk.h>

#include <string>

namespace nimbra::platform::gtk {

inline constexpr const char* no_browser_title = "No web browser";
inline constexpr const char* no_browser_role = "no-browser";

class NoBrowserDialog {
public:
    NoBrowserDialog() = default;
    ~NoBrowserDialog() { close(); }
    NoBrowserDialog(const NoBrowserDialog&) = delete;
    NoBrowserDialog& operator=(const NoBrowserDialog&) = delete;

    // Shows the window with `url`, building it when none is open.
    void show(const std::string& url);
    void close();

private:
    void build();
    static void on_destroy(GtkWidget* widget, gpointer self);
    static void on_copy(GtkButton* button, gpointer self);

    GtkWindow* window_ = nullptr;  // while it is open
    GtkEntry* address_ = nullptr;
};

}  // namespace nimbra::platform::gtk
