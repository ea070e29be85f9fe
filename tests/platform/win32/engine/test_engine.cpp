#include "platform/win32/engine/test_engine.hpp"

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace nimbra::platform::win32::testing {
namespace {

constexpr UINT first_load = WM_APP + 7;
constexpr const wchar_t* class_name = L"NimbraTestWebView";

void register_class(WNDPROC procedure) {
    static const bool registered = [procedure] {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        window_class.lpszClassName = class_name;
        return RegisterClassExW(&window_class) != 0;
    }();
    (void)registered;
}

// A runtime reads the browser's extra arguments from the environment when
// it makes its first view: this engine writes what it found to the file
// NIMBRA_TEST_ENGINE_REPORT names, for the tests of the program's start.
void report_environment() {
    static bool reported = false;
    if (reported) return;
    reported = true;
    const char* report = std::getenv("NIMBRA_TEST_ENGINE_REPORT");
    if (report == nullptr || *report == '\0') return;
    // From the process environment block, as the runtime reads it (the C
    // runtime's own copy, getenv's, is another matter).
    char arguments[1024] = {};
    const DWORD length = GetEnvironmentVariableA("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", arguments, sizeof arguments);
    std::ofstream out(report, std::ios::binary | std::ios::trunc);
    out << (length > 0 && length < sizeof arguments ? arguments : "(not set)");
}

// And, each time its view is placed, the parent window's DPI, the view's
// size and the parent's client size, in the parent's own pixels (what a
// process of another DPI awareness could not read), to the same name with
// ".view" added.
void report_view(HWND parent, const RECT& bounds) {
    const char* report = std::getenv("NIMBRA_TEST_ENGINE_REPORT");
    if (report == nullptr || *report == '\0') return;
    RECT client{};
    GetClientRect(parent, &client);
    std::ofstream out(std::string(report) + ".view", std::ios::binary | std::ios::trunc);
    out << GetDpiForWindow(parent) << ' ' << bounds.right - bounds.left << ' ' << bounds.bottom - bounds.top << ' '
        << client.right << ' ' << client.bottom;
}

}  // namespace

Result<std::unique_ptr<WebView>> TestEngine::create(HWND parent, WebViewSettings settings, WebViewEvents events) {
    // NIMBRA_TEST_ENGINE_REFUSE=1: a program built with this engine fails
    // to make its first window, as with a runtime that refuses.
    const char* refuse = std::getenv("NIMBRA_TEST_ENGINE_REFUSE");
    if (refuse_ || (refuse != nullptr && std::string_view(refuse) == "1"))
        return fail(ErrorKind::io, "the test engine refuses views");
    report_environment();
    return std::unique_ptr<WebView>(new TestWebView(*this, parent, std::move(settings), std::move(events)));
}

TestWebView* TestEngine::view_in(HWND parent) const {
    const auto found = views_.find(parent);
    return found == views_.end() ? nullptr : found->second;
}

TestWebView::TestWebView(TestEngine& engine, HWND parent, WebViewSettings settings, WebViewEvents events)
    : engine_(engine), parent_(parent), settings_(std::move(settings)), events_(std::move(events)) {
    register_class(&child_procedure);
    child_ = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent_, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(child_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    engine_.views_[parent_] = this;
    PostMessageW(child_, first_load, 0, 0);
}

TestWebView::~TestWebView() {
    engine_.views_.erase(parent_);
    SetWindowLongPtrW(child_, GWLP_USERDATA, 0);
    DestroyWindow(child_);
}

LRESULT CALLBACK TestWebView::child_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestWebView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == first_load && self != nullptr) {
        (void)self->navigate(self->settings_.url);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

Result<void> TestWebView::navigate(const std::string& url) {
    (void)top_navigation(url);
    return {};
}

bool TestWebView::top_navigation(const std::string& url, bool redirect) {
    if (events_.navigation_starting && !events_.navigation_starting({url, redirect})) return false;
    current_url_ = url;
    loads_.push_back(url);
    if (events_.document_changed) events_.document_changed(url);
    if (events_.load_finished) events_.load_finished(std::nullopt);
    return true;
}

void TestWebView::failed_load(const std::string& url, LoadFailure failure) {
    if (events_.navigation_starting && !events_.navigation_starting({url, false})) return;
    current_url_ = url;
    if (events_.document_changed) events_.document_changed(url);
    if (events_.load_finished) events_.load_finished(failure);
}

// As NavigateToString: a navigation to about:blank that shows the text.
Result<void> TestWebView::show_html(const std::string& html) {
    pages_shown_.push_back(html);
    (void)top_navigation("about:blank");
    return {};
}

bool TestWebView::frame_navigation(const std::string& url) {
    return !events_.frame_navigation_starting || events_.frame_navigation_starting(url);
}

void TestWebView::message(const std::string& source, const std::string& text) {
    if (events_.message_received) events_.message_received(source, text);
}

void TestWebView::new_window(const std::string& url, bool user_gesture) {
    if (events_.new_window_requested) events_.new_window_requested({url, user_gesture});
}

void TestWebView::ask_to_leave(std::function<void()> answering, std::function<void()> let_go) {
    ++leave_questions_;
    answering();
    if (!stays_) let_go();
}

bool TestWebView::key(const KeyPress& key) {
    return events_.key_pressed && events_.key_pressed(key);
}

Result<void> TestWebView::evaluate_script(const std::string& script) {
    evaluated_.push_back(script);
    return {};
}

void TestWebView::set_bounds(const RECT& bounds) {
    bounds_ = bounds;
    report_view(parent_, bounds);
    MoveWindow(child_, bounds.left, bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, TRUE);
}

void TestWebView::set_visible(bool visible) { ShowWindow(child_, visible ? SW_SHOW : SW_HIDE); }

}  // namespace nimbra::platform::win32::testing
