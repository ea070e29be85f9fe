// The view's handlers of the runtime's events, and what the SDK asks of a
// host for each kind of process failure.
#include <optional>
#include <string>

#include "platform/win32/shell/window_keys.hpp"
#include "platform/win32/webview2/new_windows.hpp"
#include "platform/win32/webview2/webview2_view.hpp"

namespace nimbra::platform::win32::webview2 {
namespace {

using NavigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;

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

}  // namespace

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

    auto* failure =
        new Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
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

}  // namespace nimbra::platform::win32::webview2
