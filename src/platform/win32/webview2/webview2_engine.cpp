#include "platform/win32/webview2/webview2_engine.hpp"

#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/shell/window_keys.hpp"
#include "platform/win32/webview2/com_handler.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32::webview2 {

// The one browser environment, or the views waiting for it.
struct WebView2Engine::Environment {
    ComPointer<ICoreWebView2Environment> environment;
    bool failed = false;
    std::vector<std::function<void(ICoreWebView2Environment*)>> waiting;

    void when_ready(std::function<void(ICoreWebView2Environment*)> work) {
        if (environment) {
            work(environment.get());
        } else if (!failed) {
            waiting.push_back(std::move(work));
        }
    }
    void ready(HRESULT result, ICoreWebView2Environment* made) {
        if (FAILED(result) || made == nullptr) {
            failed = true;
            waiting.clear();
            return;
        }
        environment = ComPointer<ICoreWebView2Environment>::share(made);
        for (auto& work : std::exchange(waiting, {})) work(environment.get());
    }
};

namespace {

// Takes a string WebView2 allocated.
std::string take_text(LPWSTR text) {
    std::string utf8 = text != nullptr ? to_utf8(text) : std::string();
    CoTaskMemFree(text);
    return utf8;
}

// Each script runs in the top-level document only: WebView2 runs scripts
// added on document creation in every frame.
std::wstring top_level_only(const std::string& script) { return to_wide("if(window===window.top){" + script + "\n}"); }

using NavigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;

class WebView2View final : public WebView {
public:
    WebView2View(HWND parent, WebViewSettings settings, WebViewEvents events) : state_(std::make_shared<State>()) {
        state_->parent = parent;
        state_->settings = std::move(settings);
        state_->events = std::move(events);
    }
    ~WebView2View() override { state_->close(); }

    // Starts the controller's creation once the environment is there.
    void start(const std::shared_ptr<WebView2Engine::Environment>& environment) {
        std::weak_ptr<State> weak = state_;
        environment->when_ready([weak](ICoreWebView2Environment* made) {
            const auto state = weak.lock();
            if (!state || state->closed) return;
            auto* handler = new Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                        ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [weak](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                    const auto alive = weak.lock();
                    if (SUCCEEDED(result) && controller != nullptr) {
                        if (alive && !alive->closed) {
                            alive->controller_ready(controller);
                        } else {
                            controller->Close();
                        }
                    }
                    return S_OK;
                });
            made->CreateCoreWebView2Controller(state->parent, handler);
            handler->Release();
        });
    }

    Result<void> navigate(const std::string& url) override {
        state_->when_live([url](State& state) { state.webview->Navigate(to_wide(url).c_str()); });
        return {};
    }
    Result<void> show_html(const std::string& html) override {
        state_->when_live([html](State& state) { state.webview->NavigateToString(to_wide(html).c_str()); });
        return {};
    }
    Result<void> reload() override {
        state_->when_live([](State& state) { state.webview->Reload(); });
        return {};
    }
    Result<void> evaluate_script(const std::string& script) override {
        state_->when_live([script](State& state) {
            // No handler: the result is never read.
            state.webview->ExecuteScript(to_wide(script).c_str(), nullptr);
        });
        return {};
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
        state_->when_live(
            [](State& state) { state.controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); });
    }

private:
    struct State : std::enable_shared_from_this<State> {
        HWND parent = nullptr;
        WebViewSettings settings;
        WebViewEvents events;
        ComPointer<ICoreWebView2Controller> controller;
        ComPointer<ICoreWebView2> webview;
        std::vector<std::function<void(State&)>> pending;
        RECT bounds{};
        bool visible = true;
        bool closed = false;
        bool committed = false;

        void when_live(std::function<void(State&)> work) {
            if (closed) return;
            if (webview) {
                work(*this);
            } else {
                pending.push_back(std::move(work));
            }
        }

        void close() {
            closed = true;
            pending.clear();
            if (controller) controller->Close();
            webview.reset();
            controller.reset();
        }

        void controller_ready(ICoreWebView2Controller* made) {
            controller = ComPointer<ICoreWebView2Controller>::share(made);
            if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
                close();
                return;
            }
            configure();
            controller->put_Bounds(bounds);
            controller->put_IsVisible(visible ? TRUE : FALSE);
            // The scripts first: they must be in place before the first
            // document is created.
            for (const auto& script : settings.startup_scripts)
                webview->AddScriptToExecuteOnDocumentCreated(top_level_only(script).c_str(), nullptr);
            webview->Navigate(to_wide(settings.url).c_str());
            for (auto& work : std::exchange(pending, {})) work(*this);
        }

        void configure() {
            ComPointer<ICoreWebView2Settings> options;
            if (SUCCEEDED(webview->get_Settings(options.put())) && options) {
                options->put_AreDefaultContextMenusEnabled(settings.context_menu ? TRUE : FALSE);
                options->put_IsWebMessageEnabled(TRUE);
                options->put_IsStatusBarEnabled(FALSE);
                options->put_AreHostObjectsAllowed(FALSE);
            }
            if (settings.transparent) {
                ComPointer<ICoreWebView2Controller2> controller2;
                if (SUCCEEDED(controller->QueryInterface(IID_ICoreWebView2Controller2,
                                                         reinterpret_cast<void**>(controller2.put()))) &&
                    controller2)
                    controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
            }
            subscribe();
        }

        // Every handler holds the state weakly: a closed view hears nothing.
        void subscribe();
    };

    std::shared_ptr<State> state_;
};

LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadFailure::name_resolution;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadFailure::connection;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailure::tls;
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return LoadFailure::timed_out;
        case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED: return LoadFailure::cancelled;
        default: return LoadFailure::other;
    }
}

template <class Event>
std::string uri_of(Event* args) {
    LPWSTR uri = nullptr;
    if (FAILED(args->get_Uri(&uri))) return {};
    return take_text(uri);
}

void WebView2View::State::subscribe() {
    // The handlers go with the controller (Close); one already on its way
    // finds the state closed or gone.
    EventRegistrationToken token{};
    const std::weak_ptr<State> weak = weak_from_this();

    auto* navigation = new NavigationStartingHandler(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->closed) return S_OK;
            BOOL redirected = FALSE;
            args->get_IsRedirected(&redirected);
            const TopNavigation starting{uri_of(args), redirected != FALSE};
            if (self->events.navigation_starting && !self->events.navigation_starting(starting)) args->put_Cancel(TRUE);
            return S_OK;
        });
    webview->add_NavigationStarting(navigation, &token);
    navigation->Release();

    auto* frame = new NavigationStartingHandler(
        IID_ICoreWebView2NavigationStartingEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->closed) return S_OK;
            if (self->events.frame_navigation_starting && !self->events.frame_navigation_starting(uri_of(args)))
                args->put_Cancel(TRUE);
            return S_OK;
        });
    webview->add_FrameNavigationStarting(frame, &token);
    frame->Release();

    auto* new_window = new Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>(
        IID_ICoreWebView2NewWindowRequestedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            // Handled without a new view set: no window opens.
            args->put_Handled(TRUE);
            const auto self = weak.lock();
            if (!self) return S_OK;
            if (!self->closed && self->events.new_window_requested) self->events.new_window_requested(uri_of(args));
            return S_OK;
        });
    webview->add_NewWindowRequested(new_window, &token);
    new_window->Release();

    auto* message = new Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>(
        IID_ICoreWebView2WebMessageReceivedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->closed || !self->events.message_received) return S_OK;
            LPWSTR source = nullptr;
            LPWSTR text = nullptr;
            args->get_Source(&source);
            // A message that is not a string is none of the shell's.
            const HRESULT is_text = args->TryGetWebMessageAsString(&text);
            const std::string from = take_text(source);
            const std::string body = take_text(text);
            if (SUCCEEDED(is_text)) self->events.message_received(from, body);
            return S_OK;
        });
    webview->add_WebMessageReceived(message, &token);
    message->Release();

    auto* content =
        new Handler<ICoreWebView2ContentLoadingEventHandler, ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>(
            IID_ICoreWebView2ContentLoadingEventHandler,
            [weak](ICoreWebView2* sender, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
                const auto self = weak.lock();
                if (!self || self->closed) return S_OK;
                self->committed = true;
                LPWSTR source = nullptr;
                sender->get_Source(&source);
                const std::string url = take_text(source);
                if (self->events.document_changed) self->events.document_changed(url);
                return S_OK;
            });
    webview->add_ContentLoading(content, &token);
    content->Release();

    auto* completed = new Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                  ICoreWebView2NavigationCompletedEventArgs*>(
        IID_ICoreWebView2NavigationCompletedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->closed || !self->events.load_finished) return S_OK;
            BOOL success = FALSE;
            args->get_IsSuccess(&success);
            COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
            args->get_WebErrorStatus(&status);
            // An HTTP error status is an answer of the server: success here.
            if (success || status == COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
                self->events.load_finished(std::nullopt);
            } else {
                self->events.load_finished(load_failure(status));
            }
            return S_OK;
        });
    webview->add_NavigationCompleted(completed, &token);
    completed->Release();

    auto* keys = new Handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                             ICoreWebView2AcceleratorKeyPressedEventArgs*>(
        IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
        [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->closed || !self->events.key_pressed) return S_OK;
            COREWEBVIEW2_KEY_EVENT_KIND kind{};
            UINT key = 0;
            args->get_KeyEventKind(&kind);
            args->get_VirtualKey(&key);
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
            if (self->events.key_pressed(key_press_now(key))) args->put_Handled(TRUE);
            return S_OK;
        });
    controller->add_AcceleratorKeyPressed(keys, &token);
    keys->Release();
}

}  // namespace

WebView2Engine::WebView2Engine(Loader loader, std::filesystem::path user_data_folder)
    : loader_(loader), user_data_folder_(std::move(user_data_folder)) {}

WebView2Engine::~WebView2Engine() = default;

Result<std::unique_ptr<WebView>> WebView2Engine::create(HWND parent, WebViewSettings settings, WebViewEvents events) {
    if (!environment_) {
        auto environment = std::make_shared<Environment>();
        std::weak_ptr<Environment> weak = environment;
        auto* handler =
            new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                [weak](HRESULT result, ICoreWebView2Environment* made) -> HRESULT {
                    if (const auto alive = weak.lock()) alive->ready(result, made);
                    return S_OK;
                });
        // No options: the browser's extra arguments come from the process
        // environment, set first thing at start.
        const HRESULT started = loader_.create_environment(nullptr, user_data_folder_.c_str(), nullptr, handler);
        handler->Release();
        if (FAILED(started)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(started));
            return fail(ErrorKind::io, std::string("cannot create the WebView2 environment (") + code + ")");
        }
        environment_ = std::move(environment);
    }
    auto view = std::make_unique<WebView2View>(parent, std::move(settings), std::move(events));
    view->start(environment_);
    return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace nimbra::platform::win32::webview2
