/*
 * Follows each download of a web context from its start to a small notice window. The start signal
 * attaches the handlers for the later steps: one picks a free path, one stores a failure's text on
 * the download itself, and the last reads both back and builds the notice. The notice and the file
 * it tells of are kept together, and the window's destroy signal resets both, however it was
 * closed.
 */
#include "platform/gtk/downloads.hpp"

#include <filesystem>
#include <system_error>

#include "platform/download_names.hpp"

namespace nimbra::platform::gtk {
namespace {

// The key under which on_failed leaves its text on the download for on_finished to find.
constexpr const char* failure_key = "nimbra-download-failure";

std::filesystem::path download_folder() {
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
    return g_get_home_dir();
}

bool taken(const std::filesystem::path& path) {
    std::error_code error;
    // A dangling link is taken too: writing through it would land elsewhere.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

// The engine keeps the destination as a file address.
std::string destination_path(WebKitDownload* download) {
    const char* destination = webkit_download_get_destination(download);
    // No destination was set, as when a download fails before one is chosen; the empty result
    // makes on_finished look for a name elsewhere.
    if (destination == nullptr) return {};
    gchar* path = g_filename_from_uri(destination, nullptr, nullptr);
    // A destination that does not convert from a file address is used as it stands.
    std::string result = path != nullptr ? path : destination;
    g_free(path);
    return result;
}

// Takes a file or a folder: the path becomes a file address, and the desktop's default application
// for it is started.
void open_address(const std::string& path) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) return;
    // Failures are the desktop's: nothing opens, as with a file manager
    // that has no handler for the file.
    (void)g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context) : context_(context) {
    g_signal_connect(context_, "download-started", G_CALLBACK(on_started), this);
}

Downloads::~Downloads() {
    g_signal_handlers_disconnect_by_data(context_, this);
    // The notice's signals carry a pointer to this object, so the window must go before the object
    // does.
    close_notice();
}

void Downloads::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    // Never over a file that is there, even one made after the name was chosen.
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

// Chooses the path before anything is written: a suggested "a/report.pdf" becomes "report.pdf",
// then "report (1).pdf" if that name is taken.
gboolean Downloads::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    const auto folder = download_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);  // a failure shows as the download's
    // A missing suggestion is passed on as an empty name, which safe_download_name turns into its
    // fallback.
    const auto path = free_download_path(folder, safe_download_name(suggested != nullptr ? suggested : ""), taken);
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri != nullptr) webkit_download_set_destination(download, uri);
    g_free(uri);
    // TRUE ends the signal here, so the engine's default handler does not choose a destination of
    // its own.
    return TRUE;
}

void Downloads::on_failed(WebKitDownload* download, GError* error, gpointer) {
    // The error belongs to the signal's sender, so its text is copied. The download owns the copy
    // and frees it with g_free when it goes itself.
    g_object_set_data_full(G_OBJECT(download), failure_key,
                           g_strdup(error != nullptr ? error->message : "unknown error"), g_free);
}

// Comes after "failed" too: a download ends here either way.
void Downloads::on_finished(WebKitDownload* download, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    g_signal_handlers_disconnect_by_data(download, self);
    const std::filesystem::path file = destination_path(download);
    // Null unless on_failed ran first, so its presence is what tells a failure from a success.
    const auto* failure = static_cast<const char*>(g_object_get_data(G_OBJECT(download), failure_key));
    if (failure != nullptr) {
        std::string name = file.filename().string();
        // The download failed before it had a destination: the name comes from the response's
        // suggestion, if there is one, and otherwise is the fallback.
        if (name.empty()) {
            WebKitURIResponse* response = webkit_download_get_response(download);
            const char* suggested = response != nullptr ? webkit_uri_response_get_suggested_filename(response) : nullptr;
            name = safe_download_name(suggested != nullptr ? suggested : "");
        }
        // The empty file leaves the notice without its open buttons.
        downloads->show_notice(std::string(download_failed_title), download_failed_text(name, failure), {});
        return;
    }
    downloads->show_notice(std::string(download_saved_title),
                           download_saved_text(file.filename().string(), file.parent_path().string()), file.string());
}

void Downloads::show_notice(const std::string& title, const std::string& text, const std::string& file) {
    // One window at a time: the latest download's.
    close_notice();
    // Set only after close_notice, because destroying the old window clears this field through
    // on_notice_destroyed.
    notice_file_ = file;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    notice_ = GTK_WINDOW(window);
    gtk_window_set_title(notice_, title.c_str());
    gtk_window_set_role(notice_, download_notice_role);
    gtk_window_set_type_hint(notice_, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_resizable(notice_, FALSE);
    gtk_window_set_position(notice_, GTK_WIN_POS_CENTER);
    g_signal_connect(window, "destroy", G_CALLBACK(on_notice_destroyed), this);

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_container_set_border_width(GTK_CONTAINER(content), 16);
    gtk_container_add(GTK_CONTAINER(window), content);
    GtkWidget* line = gtk_label_new(text.c_str());
    gtk_label_set_xalign(GTK_LABEL(line), 0);
    gtk_label_set_selectable(GTK_LABEL(line), TRUE);
    gtk_label_set_line_wrap(GTK_LABEL(line), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(line), 60);
    gtk_box_pack_start(GTK_BOX(content), line, FALSE, FALSE, 0);

    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 8);
    GtkWidget* close = gtk_button_new_with_mnemonic("_Close");
    // Swapped, so that gtk_widget_destroy receives the window and not the button that was clicked.
    g_signal_connect_swapped(close, "clicked", G_CALLBACK(gtk_widget_destroy), window);
    gtk_container_add(GTK_CONTAINER(buttons), close);
    // Only a saved file can be opened or shown; after a failure Close is the sole button.
    if (!file.empty()) {
        GtkWidget* folder = gtk_button_new_with_mnemonic("Show in _Folder");
        g_signal_connect(folder, "clicked", G_CALLBACK(on_open_folder), this);
        GtkWidget* open = gtk_button_new_with_mnemonic("_Open");
        g_signal_connect(open, "clicked", G_CALLBACK(on_open), this);
        gtk_container_add(GTK_CONTAINER(buttons), folder);
        gtk_container_add(GTK_CONTAINER(buttons), open);
    }
    gtk_box_pack_start(GTK_BOX(content), buttons, FALSE, FALSE, 0);
    gtk_widget_show_all(window);
}

void Downloads::close_notice() {
    // Does not reset notice_ itself: the destroy handler does so during this call, which makes a
    // second call harmless.
    if (notice_ != nullptr) gtk_widget_destroy(GTK_WIDGET(notice_));
}

// Runs for the Close button, the window manager's close and close_notice alike, so notice_ never
// points to a destroyed window.
void Downloads::on_notice_destroyed(GtkWidget*, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    downloads->notice_ = nullptr;
    downloads->notice_file_.clear();
}

void Downloads::on_open(GtkButton*, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    // Opened before the notice closes, since closing it empties notice_file_.
    open_address(downloads->notice_file_);
    downloads->close_notice();
}

void Downloads::on_open_folder(GtkButton*, gpointer self) {
    auto* downloads = static_cast<Downloads*>(self);
    // For /home/u/Downloads/report.pdf this opens /home/u/Downloads. As in on_open, the path must
    // be read before the notice closes.
    open_address(std::filesystem::path(downloads->notice_file_).parent_path().string());
    downloads->close_notice();
}

}  // namespace nimbra::platform::gtk
