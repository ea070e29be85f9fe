#include "platform/gtk/engine_pages.hpp"

namespace nimbra::platform::gtk {
namespace {

// The failures WebKit shows no error page for: a load replaced by another,
// a response turned into a download, a plug-in's own load.
bool shows_no_error_page(const GError* error) {
    return error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
           g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

}  // namespace

EnginePages::EnginePages(WebKitWebView* view) : view_(view) {
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_process_terminated), this);
}

EnginePages::~EnginePages() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean EnginePages::on_load_failed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer self) {
    auto* pages = static_cast<EnginePages*>(self);
    if (uri != nullptr && !shows_no_error_page(error)) pages->failed_uri_ = uri;
    return FALSE;  // WebKit's page, or whoever handles it next
}

// The error page commits under the failing address; any other commit is a
// document of its own.
void EnginePages::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* pages = static_cast<EnginePages*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    pages->showing_ = !pages->failed_uri_.empty() && uri != nullptr && pages->failed_uri_ == uri;
    pages->failed_uri_.clear();
}

void EnginePages::on_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
    static_cast<EnginePages*>(self)->showing_ = true;
}

}  // namespace nimbra::platform::gtk
