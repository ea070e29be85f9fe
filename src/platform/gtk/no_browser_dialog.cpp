/*
 * Puts up a small GTK window with an address to copy and reuses it for as long as it stays open.
 * Both widget pointers are set while building and cleared by the destroy handler, so a null
 * window_ means that no window exists, and showing and closing test it first. Showing builds if
 * needed, fills the entry and then presents the window, since the entry must exist before it gets
 * the address.
 */
#include "platform/gtk/no_browser_dialog.hpp"

namespace nimbra::platform::gtk {

void NoBrowserDialog::build() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = GTK_WINDOW(window);
    gtk_window_set_title(window_, no_browser_title);
    gtk_window_set_role(window_, no_browser_role);
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_keep_above(window_, TRUE);
    gtk_window_set_resizable(window_, FALSE);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    // Runs however the window goes, by its button, the window manager or close(), so that neither
    // pointer is left on a destroyed widget.
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(content), 16);
    gtk_container_add(GTK_CONTAINER(window), content);

    GtkWidget* heading = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(heading), "<b>No web browser could be opened.</b>");
    gtk_label_set_xalign(GTK_LABEL(heading), 0);
    GtkWidget* hint = gtk_label_new("Copy the address and open it in a web browser yourself:");
    gtk_label_set_xalign(GTK_LABEL(hint), 0);
    // Selectable, not editable: what is copied is the address as it was asked for.
    GtkWidget* address = gtk_entry_new();
    address_ = GTK_ENTRY(address);
    gtk_editable_set_editable(GTK_EDITABLE(address), FALSE);
    gtk_entry_set_width_chars(address_, 56);
    for (GtkWidget* child : {heading, hint, address}) gtk_box_pack_start(GTK_BOX(content), child, FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
    // Swapped, so that gtk_widget_destroy receives the window and not the clicked button.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    GtkWidget* copy = gtk_button_new_with_mnemonic("C_opy");
    g_signal_connect(copy, "clicked", G_CALLBACK(on_copy), this);
    gtk_container_add(GTK_CONTAINER(buttons), close);
    gtk_container_add(GTK_CONTAINER(buttons), copy);
    gtk_box_pack_start(GTK_BOX(content), buttons, FALSE, FALSE, 0);

    // GTK takes a widget as the window's default only if it can be one, so this must precede the
    // next call.
    gtk_widget_set_can_default(copy, TRUE);
    gtk_window_set_default(window_, copy);
    // Shows the contents only; show() presents the window itself once the address is filled in.
    gtk_widget_show_all(content);
    gtk_widget_grab_focus(copy);
}

void NoBrowserDialog::show(const std::string& url) {
    if (window_ == nullptr) build();
    gtk_entry_set_text(address_, url.c_str());
    gtk_window_present(window_);
}

// on_destroy has run by the time this returns, so a second call, or the destructor after the user
// closed the window, does nothing.
void NoBrowserDialog::close() {
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

void NoBrowserDialog::on_destroy(GtkWidget*, gpointer self) {
    auto* dialog = static_cast<NoBrowserDialog*>(self);
    dialog->window_ = nullptr;
    dialog->address_ = nullptr;
}

void NoBrowserDialog::on_copy(GtkButton*, gpointer self) {
    auto* dialog = static_cast<NoBrowserDialog*>(self);
    GtkWidget* address = GTK_WIDGET(dialog->address_);
    gtk_clipboard_set_text(gtk_widget_get_clipboard(address, GDK_SELECTION_CLIPBOARD),
                           gtk_entry_get_text(dialog->address_), -1);
    gtk_editable_select_region(GTK_EDITABLE(address), 0, -1);
}

}  // namespace nimbra::platform::gtk
