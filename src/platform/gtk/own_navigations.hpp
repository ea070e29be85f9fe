#pragma once
// Which navigations a web view's top-level document started itself.
//
// WebKitGTK's decide-policy signal does not say which frame started a
// navigation, nor for which frame it is. The page's Navigation API does: its
// "navigate" event fires on the top-level window only for navigations of the
// top-level frame whose initiator is a document of the top-level document's
// own origin, never for a frame's own navigations, for a navigation that a
// cross-origin (or opaque-origin: data:, sandboxed) frame forces on the top,
// or for redirect hops. A script that the shell's web-process extension runs
// in a script world of its own, in the top-level frame only, reports each
// such navigation's target here as a user message before the web process
// asks for the policy decision (both travel in order on the one connection
// from the web page to its view). See docs/linux-shell.md.

#include <webkit2/webkit2.h>

#include <deque>
#include <string>

#include "platform/gtk/user_messages.hpp"

namespace nimbra::platform::gtk {

class OwnNavigations {
public:
    // The script that announces, for the web-process extension (every
    // view's page runs it; only a view with an OwnNavigations listens).
    [[nodiscard]] static PageScript page_script();

    // Turns the Navigation API on in the settings of `view`, which must
    // outlive this object, and listens to its announcements. Main thread.
    explicit OwnNavigations(WebKitWebView* view);
    ~OwnNavigations();
    OwnNavigations(const OwnNavigations&) = delete;
    OwnNavigations& operator=(const OwnNavigations&) = delete;

    // True, once, when the top-level document announced a navigation to
    // exactly `url` and it was not taken yet.
    [[nodiscard]] bool take(const std::string& url);
    // A new document: what the old one announced is void.
    void forget() { announced_.clear(); }

private:
    static gboolean on_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);

    WebKitWebView* view_;
    std::deque<std::string> announced_;
};

}  // namespace nimbra::platform::gtk
