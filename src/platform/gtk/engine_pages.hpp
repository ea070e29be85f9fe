#pragma once
// Whether a web view shows a page of the engine's own in place of its
// document: WebKit's error page for a load that failed (it commits that page
// under the failing address), or nothing live once the page's web process
// ended. The reload rule (platform/page_reload.hpp) reads it.

#include <webkit2/webkit2.h>

#include <string>

namespace nimbra::platform::gtk {

class EnginePages {
public:
    // Watches `view` (which must outlive this object) on the main thread.
    explicit EnginePages(WebKitWebView* view);
    ~EnginePages();
    EnginePages(const EnginePages&) = delete;
    EnginePages& operator=(const EnginePages&) = delete;

    [[nodiscard]] bool showing() const { return showing_; }

private:
    static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, const char* uri, GError* error,
                                   gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);

    WebKitWebView* view_;
    // The address of a failed load whose error page WebKit is about to commit.
    std::string failed_uri_;
    bool showing_ = false;
};

}  // namespace nimbra::platform::gtk
