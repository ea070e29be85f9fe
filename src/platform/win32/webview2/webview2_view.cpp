/*
 * Takes a web view from its first request to a live page and back down again. start waits for the
 * environment, create_controller asks for a controller, controller_ready sets it up and adds the
 * startup scripts, and come_to_life runs the requests that waited; scripts wait further, for
 * load_ended. The asynchronous callbacks hold the state weakly and check that it is still open. A
 * failure drops the controller but keeps the waiting requests, so a later start can serve them.
 */
#include "platform/win32/webview2/webview2_view.hpp"

#include <utility>

namespace nimbra::platform::win32::webview2 {

// Copies the text to UTF-8 and frees the original, so the caller must not use the pointer
// afterwards. Null gives an empty string.
std::string take_text(LPWSTR text) {
    std::string utf8 = text != nullptr ? to_utf8(text) : std::string();
    CoTaskMemFree(text);
    return utf8;
}

namespace {

// Each script runs in the top-level document only: WebView2 runs scripts
// added on document creation in every frame.
std::wstring top_level_only(const std::string& script) { return to_wide("if(window===window.top){" + script + "\n}"); }

}  // namespace

void WebView2View::State::start() {
    // A second call while a controller is on its way or live does nothing, so one state never has
    // two creations running.
    if (closed || starting || live) return;
    starting = true;
    std::weak_ptr<State> weak = weak_from_this();
    environment->when_ready(
        [weak](ICoreWebView2Environment* made) {
            const auto state = weak.lock();
            if (!state || state->closed) return;
            state->create_controller(made);
        },
        [weak] {
            if (const auto state = weak.lock(); state && !state->closed) state->failed(EngineFault::engine_ended);
        });
}

void WebView2View::State::create_controller(ICoreWebView2Environment* made) {
    std::weak_ptr<State> weak = weak_from_this();
    auto* handler =
        new Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
            IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
            [weak](HRESULT result, ICoreWebView2Controller* made_controller) -> HRESULT {
                const auto alive = weak.lock();
                if (SUCCEEDED(result) && made_controller != nullptr) {
                    if (alive && !alive->closed) {
                        alive->controller_ready(made_controller);
                    } else {
                        // The view was closed while its controller was being made. Nobody else
                        // will take this controller, so it is closed here.
                        made_controller->Close();
                    }
                } else if (alive && !alive->closed) {
                    alive->failed(EngineFault::engine_ended);
                }
                return S_OK;
            });
    const HRESULT started = made->CreateCoreWebView2Controller(parent, handler);
    // Gives up this function's own reference; by COM's rules the callee holds one of its own for
    // as long as it needs the handler.
    handler->Release();
    if (FAILED(started)) {
        // The environment is no more (its browser ended meanwhile).
        environment->lost();
        failed(EngineFault::engine_ended);
    }
}

void WebView2View::State::failed(EngineFault fault) {
    // The state is reset before the window hears of the fault, so a request made inside
    // engine_failed finds starting false and begins a new controller.
    drop_controller();
    leave.page_gone();
    if (events.engine_failed) events.engine_failed(fault);
}

void WebView2View::State::drop_controller() {
    starting = false;
    live = false;
    in_page = false;
    unresponsive_since.reset();
    if (controller) controller->Close();
    webview.reset();
    controller.reset();
}

void WebView2View::State::close() {
    // Set first, so that a callback arriving during the steps below already finds the view closed.
    closed = true;
    pending.clear();
    pending_scripts.clear();
    leave.forget();
    drop_controller();
}

void WebView2View::State::controller_ready(ICoreWebView2Controller* made) {
    controller = ComPointer<ICoreWebView2Controller>::share(made);
    if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
        failed(EngineFault::engine_ended);
        return;
    }
    configure();
    // Bounds, visibility and zoom are kept in the state, so values set before the controller
    // existed, or on an earlier one, are applied here. A new controller already has zoom 1.0.
    if (zoom != 1.0) controller->put_ZoomFactor(zoom);
    controller->put_Bounds(bounds);
    controller->put_IsVisible(visible ? TRUE : FALSE);
    // The SDK: a script added on document creation is in place once
    // its completion handler has run. Nothing loads before all are.
    scripts_waited = static_cast<unsigned>(settings.startup_scripts.size());
    if (scripts_waited == 0) {
        come_to_life();
        return;
    }
    const std::weak_ptr<State> weak = weak_from_this();
    // Each handler holds this reference, so the object's address cannot be reused by a later view
    // while a completion is outstanding, and comparing pointers is enough to tell the two apart.
    const ComPointer<ICoreWebView2> added_to = webview;
    for (const auto& script : settings.startup_scripts) {
        auto* done = new Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [weak, added_to](HRESULT, LPCWSTR) -> HRESULT {
                const auto state = weak.lock();
                // A completion of a view dropped meanwhile counts for nothing.
                if (!state || state->closed || state->webview.get() != added_to.get()) return S_OK;
                if (--state->scripts_waited == 0) state->come_to_life();
                return S_OK;
            });
        if (FAILED(webview->AddScriptToExecuteOnDocumentCreated(top_level_only(script).c_str(), done))) {
            // Never completes: the view cannot be what the page needs.
            done->Release();
            failed(EngineFault::engine_ended);
            return;
        }
        done->Release();
    }
}

void WebView2View::State::come_to_life() {
    starting = false;
    live = true;
    // Only the first view to come to life loads settings.url; one made again shows what the
    // waiting requests ask for. The navigation goes before those requests, so a waiting navigate
    // replaces it.
    if (std::exchange(first_start, false)) webview->Navigate(to_wide(settings.url).c_str());
    // The list is emptied before it is run, so work queued meanwhile goes into a fresh list and
    // does not disturb this loop.
    for (auto& work : std::exchange(pending, {})) {
        // An earlier piece of work may have ended the view, leaving webview empty; the rest is
        // then dropped with the list.
        if (!live) return;
        work(*this);
    }
}

void WebView2View::State::load_ended() {
    if (!live) return;
    // A finished load ends the current run of unresponsive reports.
    unresponsive_since.reset();
    // Set before the waiting scripts run, so a script requested from now on runs directly.
    in_page = true;
    for (auto& work : std::exchange(pending_scripts, {})) {
        if (!live) return;
        work(*this);
    }
}

void WebView2View::State::configure() {
    ComPointer<ICoreWebView2Settings> options;
    if (SUCCEEDED(webview->get_Settings(options.put())) && options) {
        options->put_AreDefaultContextMenusEnabled(settings.context_menu ? TRUE : FALSE);
        options->put_IsWebMessageEnabled(TRUE);
        options->put_IsStatusBarEnabled(FALSE);
        options->put_AreHostObjectsAllowed(FALSE);
        // The window steps the zoom itself (page_zoom_keys.hpp).
        options->put_IsZoomControlEnabled(FALSE);
    }
    if (settings.transparent) {
        // The background colour needs a later controller interface; where the runtime lacks it,
        // the view keeps its default background. The zero alpha makes the colour fully
        // transparent.
        ComPointer<ICoreWebView2Controller2> controller2;
        if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                 reinterpret_cast<void**>(controller2.put()))) &&
            controller2)
            controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
    // The handlers are in place before come_to_life navigates, so the first load's events are
    // heard.
    subscribe();
}

}  // namespace nimbra::platform::win32::webview2
