#pragma once
// A web engine for the tests of the Win32 window shell: each web view is a
// plain child window that "loads" an address by offering it to the window
// as a top-level navigation, on a later turn of the loop (as WebView2 does),
// and committing it. The tests play the page's part through it: navigations
// of every kind, messages from the page, new-window requests and keys.
//
// Main thread only, like every engine.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32::testing {

class TestWebView;

class TestEngine final : public WebEngine {
public:
    Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSettings settings, WebViewEvents events) override;

    // The view inside `parent`; null when it has none.
    [[nodiscard]] TestWebView* view_in(HWND parent) const;
    // Makes every later create() fail, as a runtime that refuses would.
    void refuse_views() { refuse_ = true; }

private:
    friend class TestWebView;
    std::map<HWND, TestWebView*> views_;
    bool refuse_ = false;
};

class TestWebView final : public WebView {
public:
    TestWebView(TestEngine& engine, HWND parent, WebViewSettings settings, WebViewEvents events);
    ~TestWebView() override;

    Result<void> navigate(const std::string& url) override;
    Result<void> reload() override { return navigate(current_url_); }
    Result<void> show_html(const std::string& html) override;
    Result<void> evaluate_script(const std::string& script) override;
    std::string current_url() override { return current_url_; }
    void set_bounds(const RECT& bounds) override;
    void set_visible(bool visible) override;
    void focus() override { SetFocus(child_); }
    // The page takes the question at once; it lets go unless told to stay.
    void ask_to_leave(std::function<void()> answering, std::function<void()> let_go) override;

    // The page's side. Each answers whether the window let it run.
    bool top_navigation(const std::string& url, bool redirect = false);
    bool frame_navigation(const std::string& url);
    // A load of `url` that the window lets start and that fails: the
    // engine's error page commits at that address, then the failure.
    void failed_load(const std::string& url, LoadFailure failure);
    // The documents shown with show_html, in order.
    [[nodiscard]] const std::vector<std::string>& pages_shown() const { return pages_shown_; }
    void message(const std::string& source, const std::string& text);
    void new_window(const std::string& url, bool user_gesture = true);
    bool key(const KeyPress& key);
    // Whether the page's user stays when asked to leave; the questions asked.
    void stay_when_asked(bool stay) { stays_ = stay; }
    [[nodiscard]] int leave_questions() const { return leave_questions_; }

    [[nodiscard]] const WebViewSettings& settings() const { return settings_; }
    [[nodiscard]] const std::vector<std::string>& evaluated() const { return evaluated_; }
    [[nodiscard]] RECT bounds() const { return bounds_; }
    [[nodiscard]] HWND child() const { return child_; }
    // Addresses the window let load, in order, the first load included.
    [[nodiscard]] const std::vector<std::string>& loads() const { return loads_; }

private:
    static LRESULT CALLBACK child_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    TestEngine& engine_;
    HWND parent_;
    HWND child_ = nullptr;
    WebViewSettings settings_;
    WebViewEvents events_;
    std::string current_url_;
    std::vector<std::string> evaluated_;
    std::vector<std::string> loads_;
    std::vector<std::string> pages_shown_;
    RECT bounds_{};
    bool stays_ = false;
    int leave_questions_ = 0;
};

}  // namespace nimbra::platform::win32::testing
