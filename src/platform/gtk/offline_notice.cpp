/*
 * Replaces a page that cannot be loaded with a local notice and keeps trying to bring the page
 * back. A load failure that counts as offline reaches page_unreachable(), which loads the notice
 * and arms a one-shot timer; that timer or the network monitor then calls retry(), which loads
 * page_url_. The outcome comes back through the same view signals: another failure lengthens the
 * series, while a committed address that is not a local asset resets it. The flags, the attempt
 * count and the timer id carry the state from one callback to the next.
 */
#include "platform/gtk/offline_notice.hpp"

#include "platform/local_assets/local_assets.hpp"

namespace nimbra::platform::gtk {

// A GError code has meaning only within its domain, so the domain is compared first. G_IO_ERROR
// with G_IO_ERROR_TIMED_OUT gives timed_out, while a domain not listed here gives other, as does
// null.
LoadFailure classify_load_error(const GError* error) {
    if (error == nullptr) return LoadFailure::other;
    if (error->domain == G_RESOLVER_ERROR) return LoadFailure::name_resolution;
    if (error->domain == G_TLS_ERROR)
        return error->code == G_TLS_ERROR_BAD_CERTIFICATE ? LoadFailure::untrusted_certificate : LoadFailure::tls;
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR) return LoadFailure::blocked;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        switch (error->code) {
            case WEBKIT_NETWORK_ERROR_CANCELLED: return LoadFailure::cancelled;
            // WebKit's own wrapping of a failed connection.
            case WEBKIT_NETWORK_ERROR_TRANSPORT: return LoadFailure::connection;
            default: return LoadFailure::other;
        }
    }
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED: return LoadFailure::cancelled;
            case G_IO_ERROR_TIMED_OUT: return LoadFailure::timed_out;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe
            case G_IO_ERROR_NOT_CONNECTED:
            case G_IO_ERROR_HOST_UNREACHABLE:  // also "host not found"
            case G_IO_ERROR_NETWORK_UNREACHABLE:
            case G_IO_ERROR_PROXY_FAILED: return LoadFailure::connection;
            default: return LoadFailure::other;
        }
    }
    return LoadFailure::other;
}

OfflineNotice::OfflineNotice(GtkWindow* window, WebKitWebView* view, std::string page_url, bool frameless)
    : window_(window),
      view_(view),
      page_url_(std::move(page_url)),
      frameless_(frameless),
      monitor_(g_network_monitor_get_default()) {
    // Each handler gets `this` as a bare pointer, so the object has to stay at one address until
    // the destructor disconnects them.
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_failed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(monitor_, "network-changed", G_CALLBACK(on_network_changed), this);
}

OfflineNotice::~OfflineNotice() {
    // The timer source and the process-wide monitor can both outlive this object, and either would
    // call back into freed memory if left in place.
    stop_timer();
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
}

// Shows the notice, or keeps it when a retry from it failed, and waits
// longer before the next try each time. The notice says what failed: a
// retry that fails otherwise shows it again with its own line.
void OfflineNotice::page_unreachable(LoadFailure failure) {
    const std::string notice = offline_notice_url(failure);
    // Only failures while the notice shows raise the count: three in a row hand 0, 1 and 2 to
    // offline_retry_delay().
    if (showing_) {
        ++attempt_;
    } else {
        attempt_ = 0;
        showing_ = true;
        set_framed(true);
    }
    // After a failed retry the earlier notice is still the view's page, so an equal address needs
    // no new load.
    if (notice != notice_url_) {
        notice_url_ = notice;
        webkit_web_view_load_uri(view_, notice.c_str());
    }
    // Cleared before the timer is armed, since retry() does nothing while this flag is set.
    retrying_ = false;
    schedule_retry();
}

void OfflineNotice::show_stopped_notice() {
    // With the timer gone and showing_ false, neither on_timer() nor on_network_changed() will
    // load the page over this notice.
    stop_timer();
    showing_ = false;  // the network is not what failed: nothing to retry
    retrying_ = false;
    set_framed(true);
    const std::string notice = local_asset_url(stopped_notice_path);
    webkit_web_view_load_uri(view_, notice.c_str());
}

// Both the timer and the network monitor come here. Stopping the timer first keeps a pending try
// from following this one, and retrying_ keeps a second caller from restarting a load under way. A
// load that fails as offline arms the next timer through page_unreachable().
void OfflineNotice::retry() {
    stop_timer();
    if (retrying_) return;
    retrying_ = true;
    webkit_web_view_load_uri(view_, page_url_.c_str());
}

// Any pending timer is replaced, so at most one is armed. g_timeout_add() counts in milliseconds,
// which is the unit the delay's count must have.
void OfflineNotice::schedule_retry() {
    stop_timer();
    const auto delay = offline_retry_delay(attempt_);
    timer_ = g_timeout_add(static_cast<guint>(delay.count()), on_timer, this);
}

void OfflineNotice::stop_timer() {
    // GLib does not give out 0 as a source id, so 0 stands for no timer here.
    if (timer_ == 0) return;
    g_source_remove(timer_);
    timer_ = 0;
}

// A window that was not created frameless keeps its decoration whatever is asked.
void OfflineNotice::set_framed(bool framed) {
    if (frameless_) gtk_window_set_decorated(window_, framed ? TRUE : FALSE);
}

gboolean OfflineNotice::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
    auto* notice = static_cast<OfflineNotice*>(self);
    const LoadFailure failure = classify_load_error(error);
    // The failure of a notice's own load, such as one cut short by a retry, must not count as
    // another attempt or bring up a further notice.
    if (uri != nullptr && is_local_asset_url(uri)) return FALSE;
    if (!is_offline_failure(failure)) {
        // A retry that another load replaced, or a page WebKit shows an
        // error for: the timer, if any, keeps going.
        notice->retrying_ = false;
        return FALSE;
    }
    notice->page_unreachable(failure);
    return TRUE;  // instead of WebKit's error page
}

// A certificate failure has a signal of its own and goes straight to the notice, without asking
// is_offline_failure().
gboolean OfflineNotice::on_tls_failed(WebKitWebView*, const char*, GTlsCertificate*, GTlsCertificateFlags,
                                      gpointer self) {
    static_cast<OfflineNotice*>(self)->page_unreachable(LoadFailure::untrusted_certificate);
    return TRUE;
}

void OfflineNotice::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* notice = static_cast<OfflineNotice*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    // The notice commits after page_unreachable() has armed the timer. Without this return, its
    // own commit would stop that timer and take the frame away again.
    if (uri != nullptr && is_local_asset_url(uri)) return;
    // A page of its own shows: no timer, no frame.
    notice->stop_timer();
    notice->showing_ = false;
    // Were the old address kept, a later failure of the same kind would compare equal in
    // page_unreachable() and load no notice.
    notice->notice_url_.clear();
    notice->retrying_ = false;
    notice->attempt_ = 0;
    notice->set_framed(false);
}

void OfflineNotice::on_network_changed(GNetworkMonitor*, gboolean available, gpointer self) {
    auto* notice = static_cast<OfflineNotice*>(self);
    // Connectivity cuts the wait short, but attempt_ is kept, so a failure now continues the
    // backoff. When no offline notice shows, a network change leaves the page alone.
    if (available && notice->showing_) notice->retry();
}

gboolean OfflineNotice::on_timer(gpointer self) {
    auto* notice = static_cast<OfflineNotice*>(self);
    // Returning G_SOURCE_REMOVE ends this source, so its id is dropped first; stop_timer() inside
    // retry() then finds nothing to remove.
    notice->timer_ = 0;
    notice->retry();
    return G_SOURCE_REMOVE;
}

}  // namespace nimbra::platform::gtk
