/*
 * Keeps at most one question to a page waiting and matches the runtime's later events to it.
 * address_ is the shared state: ask sets it, let_go and forget empty it, and a script completion
 * or navigation that then arrives finds no question. The view's owner must pass its navigation
 * events on for an answer to be noticed.
 */
#include "platform/win32/webview2/page_leave.hpp"

#include <utility>

#include "platform/win32/webview2/com_handler.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32::webview2 {

void PageLeave::ask(ICoreWebView2* webview, std::function<void()> answering, std::function<void()> let_go) {
    // The counter makes addresses differ: the first question ends in /1, the next in /2, so a late
    // navigation to /1 no longer matches.
    address_ = "https://nimbra-leave.invalid/" + std::to_string(++asked_);
    let_go_ = std::move(let_go);
    webview_ = ComPointer<ICoreWebView2>::share(webview);
    const std::weak_ptr<PageLeave*> weak = self_;
    const std::uint64_t asked = asked_;
    auto* ran = new Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
        IID_ICoreWebView2ExecuteScriptCompletedHandler,
        [weak, asked, answering = std::move(answering)](HRESULT, LPCWSTR) -> HRESULT {
            const auto alive = weak.lock();
            if (!alive) return S_OK;
            PageLeave& leave = **alive;
            // A later question took its place, or this one was answered.
            if (leave.asked_ != asked || leave.address_.empty()) return S_OK;
            if (answering) answering();
            // answering may have destroyed this object, asked anew or dropped the question, so
            // everything is checked again before leave is touched.
            const auto still = weak.lock();
            if (!still || leave.asked_ != asked || leave.address_.empty() || !leave.webview_) return S_OK;
            // Without a navigation no NavigationStarting would come to answer.
            if (FAILED(leave.webview_->Navigate(to_wide(leave.address_).c_str()))) leave.let_go();
            return S_OK;
        });
    const HRESULT started = webview->ExecuteScript(L"0", ran);
    ran->Release();
    // A view that cannot run a script has no page that could answer.
    if (FAILED(started)) let_go();
}

bool PageLeave::navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    if (address_.empty()) return false;
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri)) || uri == nullptr) return false;
    const bool ours = to_utf8(uri) == address_;
    CoTaskMemFree(uri);
    if (!ours) return false;
    args->put_Cancel(TRUE);
    UINT64 id = 0;
    // The id is stored before let_go, which may destroy this object; navigation_completed needs it
    // to recognise the end of the cancelled navigation.
    has_cancelled_navigation_ = SUCCEEDED(args->get_NavigationId(&id));
    cancelled_navigation_ = id;
    let_go();  // may end the program
    return true;
}

bool PageLeave::navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    if (!has_cancelled_navigation_) return false;
    UINT64 id = 0;
    if (FAILED(args->get_NavigationId(&id)) || id != cancelled_navigation_) return false;
    has_cancelled_navigation_ = false;
    return true;
}

void PageLeave::page_gone() {
    if (!address_.empty()) let_go();
}

void PageLeave::forget() {
    address_.clear();
    webview_.reset();
    let_go_ = nullptr;
}

void PageLeave::let_go() {
    // State is cleared and the callback moved to a local first, so the callback may ask a new
    // question or destroy this object while it runs.
    address_.clear();
    webview_.reset();
    auto let_go = std::exchange(let_go_, nullptr);
    if (let_go) let_go();
}

}  // namespace nimbra::platform::win32::webview2
