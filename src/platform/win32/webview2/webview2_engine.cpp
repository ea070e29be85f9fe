#include "platform/win32/webview2/webview2_engine.hpp"

#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "platform/win32/shell/window_keys.hpp"
#include "platform/win32/webview2/com_handler.hpp"
#include "platform/win32/webview2/new_windows.hpp"
#include "platform/win32/webview2/page_leave.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32::webview2 {

// The one browser environment, or the views waiting for it. Made again
// when the one there was failed or its browser process ended (the SDK: the
// app recreates the WebView after the browser process exited, and tries a
// failed creation again).
struct WebView2Engine::Environment {
    using Ready = std::function<void(ICoreWebView2Environment*)>;
    using Failed = std::function<void()>;

    Loader loader;
    std::filesystem::path user_data_folder;
    Clock clock;
    std::shared_ptr<Downloads> downloads;  // of every view
    ComPointer<ICoreWebView2Environment> environment;
    bool creating = false;
    std::vector<std::pair<Ready, Failed>> waiting;
    std::weak_ptr<Environment> self;

    // Starts a creation; false with the loader's HRESULT in `result` when
    // it could not even start.
    bool create(HRESULT& result) {
        const std::weak_ptr<Environment> weak = self;
        auto* handler =
            new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                [weak](HRESULT outcome, ICoreWebView2Environment* made) -> HRESULT {
                    if (const auto alive = weak.lock()) alive->ready(outcome, made);
                    return S_OK;
                });
        // No options: the browser's extra arguments come from the process
        // environment, set first thing at start.
        result = loader.create_environment(nullptr, user_data_folder.c_str(), nullptr, handler);
        handler->Release();
        creating = SUCCEEDED(result);
        return creating;
    }

    void when_ready(Ready work, Failed failed) {
        if (environment) {
            work(environment.get());
            return;
        }
        waiting.emplace_back(std::move(work), std::move(failed));
        HRESULT result = S_OK;
        if (!creating && !create(result)) fail_waiting();
    }

    void ready(HRESULT result, ICoreWebView2Environment* made) {
        creating = false;
        if (FAILED(result) || made == nullptr) {
            fail_waiting();
            return;
        }
        environment = ComPointer<ICoreWebView2Environment>::share(made);
        for (auto& [work, failed] : std::exchange(waiting, {})) work(environment.get());
    }

    void fail_waiting() {
        for (auto& [work, failed] : std::exchange(waiting, {})) failed();
    }

    // Its browser process ended: the next view needs a new one.
    void lost() { environment.reset(); }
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

// Requests made while a view is not live wait, at most this many; a page
// that asks for more meanwhile loses the newest (a view that never comes
// must not hold the program's memory).
constexpr std::size_t most_waiting = 64;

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
        bool starting = false;     // a controller is on its way
        bool live = false;         // made, its scripts in place
        bool in_page = false;      // a load ended since it came to life
        bool first_start = true;   // the first view loads settings.url itself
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
        void start() {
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

        void create_controller(ICoreWebView2Environment* made) {
            std::weak_ptr<State> weak = weak_from_this();
            auto* handler = new Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                        ICoreWebView2Controller*>(
                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                [weak](HRESULT result, ICoreWebView2Controller* made_controller) -> HRESULT {
                    const auto alive = weak.lock();
                    if (SUCCEEDED(result) && made_controller != nullptr) {
                        if (alive && !alive->closed) {
                            alive->controller_ready(made_controller);
                        } else {
                            made_controller->Close();
                        }
                    } else if (alive && !alive->closed) {
                        alive->failed(EngineFault::engine_ended);
                    }
                    return S_OK;
                });
            const HRESULT started = made->CreateCoreWebView2Controller(parent, handler);
            handler->Release();
            if (FAILED(started)) {
                // The environment is no more (its browser ended meanwhile).
                environment->lost();
                failed(EngineFault::engine_ended);
            }
        }

        // The view is gone or never came: it is made again at the next
        // request; the window hears why.
        void failed(EngineFault fault) {
            drop_controller();
            leave.page_gone();
            if (events.engine_failed) events.engine_failed(fault);
        }

        void drop_controller() {
            starting = false;
            live = false;
            in_page = false;
            unresponsive_since.reset();
            if (controller) controller->Close();
            webview.reset();
            controller.reset();
        }

        void close() {
            closed = true;
            pending.clear();
            pending_scripts.clear();
            leave.forget();
            drop_controller();
        }

        void controller_ready(ICoreWebView2Controller* made) {
            controller = ComPointer<ICoreWebView2Controller>::share(made);
            if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
                failed(EngineFault::engine_ended);
                return;
            }
            configure();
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
            const ComPointer<ICoreWebView2> added_to = webview;
            for (const auto& script : settings.startup_scripts) {
                auto* done = new Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                                         LPCWSTR>(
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

        void come_to_life() {
            starting = false;
            live = true;
            if (std::exchange(first_start, false)) webview->Navigate(to_wide(settings.url).c_str());
            for (auto& work : std::exchange(pending, {})) {
                if (!live) return;
                work(*this);
            }
        }

        // A load of the top-level document ended: the page is there (or its
        // error page is) for the scripts that waited.
        void load_ended() {
            if (!live) return;
            unresponsive_since.reset();
            in_page = true;
            for (auto& work : std::exchange(pending_scripts, {})) {
                if (!live) return;
                work(*this);
            }
        }

        void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

        void configure() {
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

// What the SDK asks for each kind (COREWEBVIEW2_PROCESS_FAILED_KIND).
void WebView2View::State::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            // The view is closed for good: a new environment and controller.
            environment->lost();
            failed(EngineFault::engine_ended);
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The view lives on, on an error page: the page is loaded again.
            unresponsive_since.reset();
            leave.page_gone();
            if (events.engine_failed) events.engine_failed(EngineFault::crashed);
            return;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
            // Raised every few seconds while the page does not answer: acted
            // on once it has lasted unresponsive_limit, by loading the page
            // again (which leaves the hung document and its process).
            // A pause as long as the limit between two reports means the
            // page answered in between: a new run of reports begins.
            const auto now = environment->clock();
            const bool answered = last_unresponsive && now - *last_unresponsive >= unresponsive_limit;
            last_unresponsive = now;
            if (!unresponsive_since || answered) {
                unresponsive_since = now;
                return;
            }
            if (now - *unresponsive_since < unresponsive_limit) return;
            unresponsive_since.reset();
            if (events.engine_failed) events.engine_failed(EngineFault::unresponsive);
            return;
        }
        default:
            // A frame's process (its frames show an error page; the page
            // itself goes on), or a helper the runtime makes again itself.
            return;
    }
}

LoadFailure load_failure(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return LoadFailure::name_resolution;
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return LoadFailure::connection;
        // The service's certificate, whatever is wrong with it: the user
        // asks whoever set up the certificate or the proxy in between.
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID: return LoadFailure::untrusted_certificate;
        // The user's own certificate: nothing the service's line says.
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS: return LoadFailure::tls;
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
            if (!self || self->closed || self->leave.navigation_starting(args)) return S_OK;
            BOOL redirected = FALSE;
            args->get_IsRedirected(&redirected);
            const TopNavigation top{uri_of(args), redirected != FALSE};
            if (self->events.navigation_starting && !self->events.navigation_starting(top)) args->put_Cancel(TRUE);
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
            const NewWindowRequest request = refuse_new_window(args);
            const auto self = weak.lock();
            if (!self) return S_OK;
            if (!self->closed && self->events.new_window_requested) self->events.new_window_requested(request);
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
            if (!self || self->closed || self->leave.navigation_completed(args)) return S_OK;
            // The window hears first: a script that waited runs after it
            // decided what the view shows.
            if (!self->events.load_finished) {
                self->load_ended();
                return S_OK;
            }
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
            if (const auto still = weak.lock(); still && !still->closed) still->load_ended();
            return S_OK;
        });
    webview->add_NavigationCompleted(completed, &token);
    completed->Release();

    auto* failure = new Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                                ICoreWebView2ProcessFailedEventArgs*>(
        IID_ICoreWebView2ProcessFailedEventHandler,
        [weak](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) -> HRESULT {
            const auto self = weak.lock();
            if (!self || self->closed) return S_OK;
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
            args->get_ProcessFailedKind(&kind);
            self->process_failed(kind);
            return S_OK;
        });
    webview->add_ProcessFailed(failure, &token);
    failure->Release();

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

    environment->downloads->watch(webview.get());
}

}  // namespace

WebView2Engine::WebView2Engine(Loader loader, std::filesystem::path user_data_folder, Clock clock,
                               DownloadSettings downloads)
    : loader_(loader),
      user_data_folder_(std::move(user_data_folder)),
      clock_(std::move(clock)),
      downloads_(std::make_shared<Downloads>(std::move(downloads))) {}

WebView2Engine::~WebView2Engine() = default;

Result<std::unique_ptr<WebView>> WebView2Engine::create(HWND parent, WebViewSettings settings, WebViewEvents events) {
    if (!environment_) {
        auto environment = std::make_shared<Environment>();
        environment->self = environment;
        environment->loader = loader_;
        environment->user_data_folder = user_data_folder_;
        environment->clock = clock_;
        environment->downloads = downloads_;
        // The first creation's start is the runtime's answer to whether it
        // can work at all: a refusal here fails the window.
        HRESULT started = S_OK;
        if (!environment->create(started)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(started));
            return fail(ErrorKind::io, std::string("cannot create the WebView2 environment (") + code + ")");
        }
        environment_ = std::move(environment);
    }
    auto view = std::make_unique<WebView2View>(parent, std::move(settings), std::move(events), environment_);
    view->start();
    return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace nimbra::platform::win32::webview2
