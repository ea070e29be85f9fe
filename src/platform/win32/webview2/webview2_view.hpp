#pragma once
// One web view of the WebView2 engine: a controller in its window, made from
// the engine's environment, and made again when its browser process ended.
// What it is asked before it lives waits (bounded); page scripts wait for a
// page, never running in the view's initial about:blank. Its handlers of
// the runtime's events are in view_events.cpp. Main thread only.

#include <WebView2.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/shell/web_engine.hpp"
#include "platform/win32/webview2/com_handler.hpp"
#include "platform/win32/webview2/environment.hpp"
#include "platform/win32/webview2/page_leave.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32::webview2 {

// Takes a string WebView2 allocated.
std::string take_text(LPWSTR text);

class WebView2View final : public WebView {
public:
    WebView2View(HWND parent, WebViewSettings settings, WebViewEvents events,
                 std::shared_ptr<WebView2Engine::Environment> environment)
        : state_(std::make_shared<State>()) {
        state_->parent = parent;
        state_->settings = std::move(settings);
        state_->events = std::move(events);
        state_->environment = std::move(environment);
    }
    ~WebView2View() override { state_->close(); }

    void start() { state_->start(); }

    Result<void> navigate(const std::string& url) override {
        return state_->when_live([url](State& state) { state.webview->Navigate(to_wide(url).c_str()); });
    }
    Result<void> show_html(const std::string& html) override {
        return state_->when_live([html](State& state) { state.webview->NavigateToString(to_wide(html).c_str()); });
    }
    Result<void> reload() override {
        return state_->when_live([](State& state) { state.webview->Reload(); });
    }
    Result<void> evaluate_script(const std::string& script) override {
        return state_->when_in_page([script](State& state) {
            // No handler: the result is never read.
            state.webview->ExecuteScript(to_wide(script).c_str(), nullptr);
        });
    }
    std::string current_url() override {
        if (!state_->webview) return {};
        LPWSTR source = nullptr;
        if (FAILED(state_->webview->get_Source(&source))) return {};
        std::string url = take_text(source);
        // Before its first navigation a view reports about:blank.
        return url == "about:blank" && !state_->committed ? std::string() : url;
    }
    void set_bounds(const RECT& bounds) override {
        state_->bounds = bounds;
        if (state_->controller) state_->controller->put_Bounds(bounds);
    }
    void set_visible(bool visible) override {
        state_->visible = visible;
        if (state_->controller) state_->controller->put_IsVisible(visible ? TRUE : FALSE);
    }
    void focus() override {
        (void)state_->when_live(
            [](State& state) { state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); });
    }
    void parent_moved() override {
        if (state_->controller) state_->controller->NotifyParentWindowPositionChanged();
    }
    bool live() const override { return state_->live; }
    void ask_to_leave(std::function<void()> answering, std::function<void()> let_go) override {
        if (!state_->live || !state_->webview) {
            let_go();
            return;
        }
        state_->leave.ask(state_->webview.get(), std::move(answering), std::move(let_go));
    }
    double zoom_factor() const override { return state_->zoom; }
    void set_zoom_factor(double factor) override {
        state_->zoom = factor;
        if (state_->controller) state_->controller->put_ZoomFactor(factor);
    }

private:
    struct State;
    using Work = std::function<void(State&)>;

    struct State : std::enable_shared_from_this<State> {
        // Requests made while the view is not live wait, at most this many;
        // a page that asks for more meanwhile loses the newest (a view that
        // never comes must not hold the program's memory).
        static constexpr std::size_t most_waiting = 64;

        HWND parent = nullptr;
        WebViewSettings settings;
        WebViewEvents events;
        std::shared_ptr<WebView2Engine::Environment> environment;
        ComPointer<ICoreWebView2Controller> controller;
        ComPointer<ICoreWebView2> webview;
        // Waiting for the view to live: navigations and the like...
        std::vector<Work> pending;
        // ...and scripts, which run in the page once its first load ended
        // (never in the view's initial about:blank).
        std::vector<Work> pending_scripts;
        RECT bounds{};
        bool visible = true;
        double zoom = 1.0;  // the window's, kept for a view made again
        PageLeave leave;
        bool closed = false;
        bool committed = false;
        bool starting = false;    // a controller is on its way
        bool live = false;        // made, its scripts in place
        bool in_page = false;     // a load ended since it came to life
        bool first_start = true;  // the first view loads settings.url itself
        unsigned scripts_waited = 0;
        // When the page was first reported unresponsive, of the reports
        // running now.
        std::optional<std::chrono::steady_clock::time_point> unresponsive_since;
        std::optional<std::chrono::steady_clock::time_point> last_unresponsive;

        Result<void> queue(std::vector<Work>& list, Work work) {
            if (closed) return {};
            if (pending.size() + pending_scripts.size() >= most_waiting)
                return fail(ErrorKind::refused, "the web view is not ready and has too many requests waiting");
            list.push_back(std::move(work));
            if (!starting) start();
            return {};
        }

        Result<void> when_live(Work work) {
            if (closed) return {};
            if (live) {
                work(*this);
                return {};
            }
            return queue(pending, std::move(work));
        }

        Result<void> when_in_page(Work work) {
            if (closed) return {};
            if (live && in_page) {
                work(*this);
                return {};
            }
            return queue(pending_scripts, std::move(work));
        }

        // Makes the controller, once the environment is there.
        void start();
        void create_controller(ICoreWebView2Environment* made);
        void controller_ready(ICoreWebView2Controller* made);
        void configure();
        void come_to_life();
        // A load of the top-level document ended: the page is there (or its
        // error page is) for the scripts that waited.
        void load_ended();
        // The view is gone or never came: it is made again at the next
        // request; the window hears why.
        void failed(EngineFault fault);
        void drop_controller();
        void close();

        // Every handler holds the state weakly: a closed view hears nothing
        // (view_events.cpp).
        void subscribe();
        void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    };

    std::shared_ptr<State> state_;
};

}  // namespace nimbra::platform::win32::webview2
