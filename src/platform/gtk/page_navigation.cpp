/*
 * Decides which navigations of a web view go ahead and tracks the address of the document it
 * shows. Each navigation request is first tested as a command address: commands run through
 * page_command_ only if the top-level document announced them, and their load is cancelled in any
 * case. Other addresses go to the hook, which can refuse them. The load and uri signals keep
 * committed_uri_ current, and that address is passed along as a command's sender.
 */
#include "platform/gtk/page_navigation.hpp"

namespace nimbra::platform::gtk {
namespace {

WebKitNavigationAction* action_of(WebKitPolicyDecision* decision) {
    return webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

std::string request_uri(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr ? uri : "";
}

// TRUE tells WebKit that the decision is made, so its default handler does not decide again.
gboolean ignore(WebKitPolicyDecision* decision) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

}  // namespace

PageNavigation::PageNavigation(WebKitWebView* view, NavigationHook hook, CommandAddress command_address,
                               PageCommand page_command)
    : view_(view),
      hook_(std::move(hook)),
      command_address_(std::move(command_address)),
      page_command_(std::move(page_command)) {
    // own_ exists exactly when command_address_ holds a function. is_command_address() is false
    // without one, so own_ can be used unchecked once that test has passed.
    if (command_address_) own_ = std::make_unique<OwnNavigations>(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
}

PageNavigation::~PageNavigation() { g_signal_handlers_disconnect_by_data(view_, this); }

gboolean PageNavigation::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    auto* navigation = static_cast<PageNavigation*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = action_of(decision);
            const std::string url = request_uri(action);
            if (navigation->is_command_address(url)) {
                // The order matters: a redirect is ruled out before take(), so it does not use up
                // an announcement the document made for the same address.
                if (!webkit_navigation_action_is_redirect(action) && navigation->own_->take(url) &&
                    navigation->page_command_) {
                    // A copy: the command may close this very window.
                    const PageCommand page_command = navigation->page_command_;
                    page_command(navigation->committed_uri_, url);
                }
                // Reached whether or not the command ran, so a command address is not loaded. Only
                // the decision is used here, because the callback may have destroyed `navigation`.
                return ignore(decision);
            }
            // A copy: the hook may close this very window.
            const NavigationHook hook = navigation->hook_;
            // A hook that returns false cancels the navigation. Otherwise, or with no hook set,
            // FALSE leaves the decision to WebKit's default handler, which lets it proceed.
            if (hook && !hook(url)) return ignore(decision);
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // No page gets a window of its own (target=_blank, window.open),
            // and a request for one never runs a command.
            const std::string url = request_uri(action_of(decision));
            const NavigationHook hook = navigation->hook_;
            // The hook's answer is dropped because the new window is refused either way.
            if (hook && !navigation->is_command_address(url)) (void)hook(url);
            return ignore(decision);
        }
        default:
            return FALSE;
    }
}

bool PageNavigation::is_command_address(const std::string& url) const {
    return command_address_ && command_address_(url);
}

void PageNavigation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* navigation = static_cast<PageNavigation*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED:
            // From here until commit or finish the view's uri may name a target that is not shown
            // yet, so on_uri_changed() ignores it.
            navigation->provisional_ = true;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            navigation->provisional_ = false;
            // Announcements of the replaced document must not let the new one's navigations run as
            // commands.
            if (navigation->own_) navigation->own_->forget();
            const char* uri = webkit_web_view_get_uri(view);
            navigation->committed_uri_ = uri != nullptr ? uri : "";
            break;
        }
        // A load that fails before committing also ends with this event. Without the reset,
        // provisional_ would stay true and later same-document address changes would be missed.
        case WEBKIT_LOAD_FINISHED:
            navigation->provisional_ = false;
            break;
    }
}

// Same-document navigations (fragments, history.pushState) change the address
// without a load; during a provisional load the property shows the target.
void PageNavigation::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* navigation = static_cast<PageNavigation*>(self);
    // The empty check keeps committed_uri_ empty until the first commit. After that, a pushState
    // from /a to /b arrives with no load in progress and moves the kept address to /b.
    if (navigation->provisional_ || navigation->committed_uri_.empty()) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr) navigation->committed_uri_ = uri;
}

}  // namespace nimbra::platform::gtk
