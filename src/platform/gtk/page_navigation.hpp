#pragma once
// One web view's navigations: each navigation is offered to the window's
// hook before it starts, except that a navigation to a command address gets
// there only when the top-level document started it for itself (not a frame,
// a new window or a redirect); any other is cancelled. The address of the
// document the view shows is kept (the committed one, never a provisional
// target).

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/own_navigations.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform::gtk {

class PageNavigation {
public:
    // Watches `view` (which must outlive this object) on the main thread.
    PageNavigation(WebKitWebView* view, NavigationHook hook, CommandAddress command_address,
                   PageCommand page_command);
    ~PageNavigation();
    PageNavigation(const PageNavigation&) = delete;
    PageNavigation& operator=(const PageNavigation&) = delete;

    // The committed document's address; empty before the first commit.
    [[nodiscard]] const std::string& committed_uri() const { return committed_uri_; }

private:
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_uri_changed(WebKitWebView* view, GParamSpec* property, gpointer self);
    [[nodiscard]] bool is_command_address(const std::string& url) const;

    WebKitWebView* view_;
    NavigationHook hook_;
    CommandAddress command_address_;
    PageCommand page_command_;
    std::unique_ptr<OwnNavigations> own_;  // with command addresses only
    std::string committed_uri_;
    bool provisional_ = false;
};

}  // namespace nimbra::platform::gtk
