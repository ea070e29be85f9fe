#pragma once
// Downloads of every view (an answer the engine does not show, such as
// Content-Disposition: attachment): each goes to the user's download folder
// (XDG_DOWNLOAD_DIR, $HOME when there is none) under the first free name,
// never over a file that is there, and a small window then says where the
// file went, with buttons to open it or its folder, or that the download
// failed. Main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace nimbra::platform::gtk {

inline constexpr const char* download_notice_role = "download";

class Downloads {
public:
    // Watches `context`, which must outlive this object.
    explicit Downloads(WebKitWebContext* context);
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    void close_notice();

private:
    void show_notice(const std::string& title, const std::string& text, const std::string& file);

    static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
    static void on_failed(WebKitDownload* download, GError* error, gpointer self);
    static void on_finished(WebKitDownload* download, gpointer self);
    static void on_notice_destroyed(GtkWidget* widget, gpointer self);
    static void on_open(GtkButton* button, gpointer self);
    static void on_open_folder(GtkButton* button, gpointer self);

    WebKitWebContext* context_;
    GtkWindow* notice_ = nullptr;  // while it is open
    std::string notice_file_;      // the file it tells of; empty after a failure
};

}  // namespace nimbra::platform::gtk
