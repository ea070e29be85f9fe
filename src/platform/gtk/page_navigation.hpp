#pragma once
// One web view's navigations: each navigation is offered to the window's
// hook before it starts, except a navigation to a command address, which is
// cancelled without the hook whoever started it (a frame, a new window, a
// redirect, the top-level document itself): the page's own commands come as
// messages (page_commands.hpp), never as navigations. The address of the
// document the view shows is kept (the committed one, never a provisional
// target).

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

class PageNavigation {
public:
    // Watches `view` (which must outlive this object) on the main thread.
    // An address that carries one of `command_markers` is a command address.
    // A request for a new window goes to `new_window_hook` when there is one,
    // else to `hook`.
    PageNavigation(WebKitWebView* view, NavigationHook hook, std::vector<std::string> command_markers,
                   NewWindowHook new_window_hook = {});
    ~PageNavigation();
    PageNavigation(const PageNavigation&) = delete;
    PageNavigation& operator=(const PageNavigation&) = delete;

    // The committed document's address; empty before the first commit.
    [[nodiscard]] const std::string& committed_uri() const { return committed_uri_; }

private:
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_uri_changed(WebKitWebView* view, GParamSpec* property, gpointer self);
    [[nodiscard]] bool is_command_address(const std::string& url) const;

    WebKitWebView* view_;
    NavigationHook hook_;
    std::vector<std::string> command_markers_;
    NewWindowHook new_window_hook_;
    std::string committed_uri_;
    bool provisional_ = false;
};

}  // namespace nimbra::platform::gtk
