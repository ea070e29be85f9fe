#pragma once
// Shows the shell's offline notice in a window whose page cannot be reached
// at all, and brings the page back: when the network monitor reports
// connectivity, and on a backoff timer while the notice shows (none while
// the page shows). While the notice shows, a frameless window gets the
// window manager's frame, so that it can be moved and closed.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/offline_recovery.hpp"

namespace nimbra::platform::gtk {

// The portable kind of a WebKit load error.
[[nodiscard]] LoadFailure classify_load_error(const GError* error);

class OfflineNotice {
public:
    // Watches `view` in `window` (both must outlive this object); `page_url`
    // is the page to come back to. Main thread.
    OfflineNotice(GtkWindow* window, WebKitWebView* view, std::string page_url, bool frameless);
    ~OfflineNotice();
    OfflineNotice(const OfflineNotice&) = delete;
    OfflineNotice& operator=(const OfflineNotice&) = delete;

    // Shows the notice that the page stopped working (its web process failed
    // too often), framed like the offline notice; it stays until the page is
    // loaded again by other means (reload), and no timer runs meanwhile.
    void show_stopped_notice();

private:
    void page_unreachable(LoadFailure failure);
    void retry();
    void schedule_retry();
    void stop_timer();
    void set_framed(bool framed);

    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                                   gpointer self);
    static gboolean on_tls_failed(WebKitWebView* view, const char* uri, GTlsCertificate* certificate,
                                  GTlsCertificateFlags errors, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer self);
    static gboolean on_timer(gpointer self);

    GtkWindow* window_;
    WebKitWebView* view_;
    std::string page_url_;
    bool frameless_;
    GNetworkMonitor* monitor_;  // the process's default, not owned
    bool showing_ = false;      // the notice is the committed page, or loading
    std::string notice_url_;    // the notice's address while it shows
    bool retrying_ = false;     // a load of the page is under way from the notice
    unsigned attempt_ = 0;
    guint timer_ = 0;
};

}  // namespace nimbra::platform::gtk
