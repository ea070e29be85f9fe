#pragma once
// Whether a WebView2 page may be left (WebView::ask_to_leave). WebView2 has
// no "try to close" of its own (Close never runs beforeunload), and the
// engine puts the beforeunload question to the user itself only for a
// navigation. So the question is a navigation the view is asked for, to an
// address of its own ("https://nimbra-leave.invalid/N": a name that never
// resolves, so that nothing could load should it go through), in two steps:
//
// 1. A script of nothing (ExecuteScript) goes first: its completion says
//    that the page's script runs at all. A page that never completes it is
//    hung, and the window's time limit lets it go.
// 2. Then the navigation. The engine runs the page's beforeunload handlers
//    before the navigation starts, and asks the user where one wants to;
//    the navigation's NavigationStarting therefore means that the page let
//    go. It is cancelled there: the page stays as it is, as a close that
//    was only asked would leave it. When the user stays, the navigation
//    never starts, and nothing more is heard.
//
// Main thread only, as every WebView2 call.

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/win32/webview2/com_handler.hpp"

namespace nimbra::platform::win32::webview2 {

class PageLeave {
public:
    PageLeave() = default;
    PageLeave(const PageLeave&) = delete;
    PageLeave& operator=(const PageLeave&) = delete;

    // Asks the page of `webview`; see WebView::ask_to_leave. A question
    // asked before replaces the one before.
    void ask(ICoreWebView2* webview, std::function<void()> answering, std::function<void()> let_go);
    // A navigation of the top-level frame starts: true when it is the
    // question's own, which it cancelled (the page let go), and which
    // nobody else needs to hear of.
    bool navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    // A navigation ended: true when it was the question's own, cancelled.
    bool navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    // The page is gone (its engine ended): nothing of it holds Nimbra.
    void page_gone();
    // The view closes: the question is dropped unanswered.
    void forget();

private:
    void let_go();

    std::uint64_t asked_ = 0;  // the question's number, in its address
    std::string address_;      // empty: no question waits
    std::uint64_t cancelled_navigation_ = 0;
    bool has_cancelled_navigation_ = false;
    std::function<void()> let_go_;
    // The view asked, while the question waits: held here, not by the
    // completion handler, which the runtime keeps (no cycle through it).
    ComPointer<ICoreWebView2> webview_;
    // The completion of step 1 holds it weakly: a view gone hears nothing.
    std::shared_ptr<PageLeave*> self_ = std::make_shared<PageLeave*>(this);
};

}  // namespace nimbra::platform::win32::webview2
