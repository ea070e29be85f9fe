#include "platform/gtk/page_navigation.hpp"

namespace nimbra::platform::gtk {
namespace {

std::string request_uri(WebKitPolicyDecision* decision) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri != nullptr ? uri : "";
}

}  // namespace

PageNavigation::PageNavigation(WebKitWebView* view, NavigationHook hook)
    : view_(view), hook_(std::move(hook)) {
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
            // A copy: the hook may close this very window.
            const NavigationHook hook = navigation->hook_;
            if (hook && !hook(request_uri(decision))) {
                webkit_policy_decision_ignore(decision);
                return TRUE;
            }
            return FALSE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            // A page asking for a new window (target=_blank, window.open) may
            // carry a command; it never gets a window of its own.
            const NavigationHook hook = navigation->hook_;
            if (hook) (void)hook(request_uri(decision));
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

void PageNavigation::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* navigation = static_cast<PageNavigation*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
        case WEBKIT_LOAD_REDIRECTED:
            navigation->provisional_ = true;
            break;
        case WEBKIT_LOAD_COMMITTED: {
            navigation->provisional_ = false;
            const char* uri = webkit_web_view_get_uri(view);
            navigation->committed_uri_ = uri != nullptr ? uri : "";
            break;
        }
        case WEBKIT_LOAD_FINISHED:
            navigation->provisional_ = false;
            break;
    }
}

// Same-document navigations (fragments, history.pushState) change the address
// without a load; during a provisional load the property shows the target.
void PageNavigation::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* navigation = static_cast<PageNavigation*>(self);
    if (navigation->provisional_ || navigation->committed_uri_.empty()) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr) navigation->committed_uri_ = uri;
}

}  // namespace nimbra::platform::gtk
