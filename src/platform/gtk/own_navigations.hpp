#pragma once
// Which navigations a web view's top-level document started itself.
//
// WebKitGTK's decide-policy signal does not say which frame started a
// navigation, nor for which frame it is. The page's Navigation API does: its
// "navigate" event fires on the top-level window only for navigations of the
// top-level frame whose initiator is a document of the top-level document's
// own origin, never for a frame's own navigations, for a navigation that a
// cross-origin (or opaque-origin: data:, sandboxed) frame forces on the top,
// or for redirect hops. A script in a script world of its own, injected into
// the top-level frame only, reports each such navigation's target here before
// the web process asks for the policy decision (both travel in order on the
// one connection to the view). See docs/linux-shell.md.

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

namespace nimbra::platform::gtk {

class OwnNavigations {
public:
    // Adds the script to `manager` and turns the Navigation API on in the
    // settings of `view`; both must outlive this object. Main thread.
    OwnNavigations(WebKitWebView* view, WebKitUserContentManager* manager);
    ~OwnNavigations();
    OwnNavigations(const OwnNavigations&) = delete;
    OwnNavigations& operator=(const OwnNavigations&) = delete;

    // True, once, when the top-level document announced a navigation to
    // exactly `url` and it was not taken yet.
    [[nodiscard]] bool take(const std::string& url);
    // A new document: what the old one announced is void.
    void forget() { announced_.clear(); }

private:
    static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* message, gpointer self);

    WebKitUserContentManager* manager_;
    std::deque<std::string> announced_;
};

}  // namespace nimbra::platform::gtk
