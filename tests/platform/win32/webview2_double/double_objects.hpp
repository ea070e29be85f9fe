/*
 * Plays the browser side of WebView2 inside the test process. An Environment makes Controllers; a
 * Controller holds counted references to its Environment and to its one WebView, while the
 * pointers back are not counted, so no cycle keeps the counts above zero. The program's calls come
 * in through the COM methods, and answers that take time are closures given to later() or hold().
 * Events go the other way: the test calls a method such as load() or message() on a WebView, and
 * an Event list invokes the program's handlers. A load keeps one order: starting, commit,
 * complete.
 */
#pragma once
// The double's COM objects: an environment, its controllers, each with one
// web view and its settings, and the event arguments they raise. Each does
// what WebView2.idl promises of the member and no more: creations complete
// on a later turn of the creating thread's message loop, Navigate starts a
// load and returns, and the load's events (NavigationStarting, then
// ContentLoading, then NavigationCompleted) come on later turns; a script
// added on document creation is in place for navigations that start after
// its completion handler ran. No page is hosted: the test plays the page
// (double_control.hpp).

#include <windows.h>

#include <WebView2.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "double_downloads.hpp"
#include "double_state.hpp"

namespace nimbra::tests::webview2_double {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Work for a later turn of the main thread's loop (the double's own message
// window). Held work waits until the test releases its kind.
void later(std::function<void()> work);
// The closure may run long after the call that made it, or wait for a release that comes after a
// Close, so what it captures must still be valid then: capture strings by value and hold a counted
// reference to a handler.
void hold(const std::string& kind, std::function<void()> work);

// A list of one event's handlers. Tokens are unique in the process.
template <class Handler>
class Event {
public:
    // Both pointers are checked before anything changes, so a failed add leaves no reference and
    // no entry behind. The same handler may be added twice: it then has two entries with two
    // tokens, is invoked twice per event and needs two removes.
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (handler == nullptr || token == nullptr) return E_POINTER;
        // The list owns this reference until remove() or clear() gives it back; the caller may
        // release its own right after add().
        handler->AddRef();
        token->value = next_token();
        handlers_.emplace_back(token->value, handler);
        return S_OK;
    }
    // Takes out the one entry with this token and gives back the reference that add() took.
    HRESULT remove(EventRegistrationToken token) {
        for (auto it = handlers_.begin(); it != handlers_.end(); ++it) {
            if (it->first == token.value) {
                // Copied out first, because erase() invalidates the iterator. The Release comes
                // last since it may destroy the handler and run the program's code, which may call
                // back into this list; by then the entry is gone and the list is consistent.
                Handler* handler = it->second;
                handlers_.erase(it);
                handler->Release();
                return S_OK;
            }
        }
        return S_OK;  // an unknown token is no error
    }
    // Invokes the handlers in the order they were added, on the calling thread, and returns when
    // the last one has returned. The arguments are passed on as they are, never moved, so each
    // handler sees the same argument object and can read what an earlier one decided.
    template <class... Args>
    void raise(Args... args) {
        // A handler may add or remove handlers while it runs, which would invalidate iterators
        // into handlers_, so the loops walk a copy. With handlers A and B, if A removes B, B is
        // still invoked this once; a handler that A adds is first invoked by the next raise.
        auto copy = handlers_;
        // A reference for each copied entry: without it, a remove() during the loop could drop the
        // last reference and leave the copy with a dangling pointer.
        for (auto& entry : copy) entry.second->AddRef();
        // The HRESULT of Invoke is ignored, so a failing handler does not keep the later ones from
        // running.
        for (auto& entry : copy) entry.second->Invoke(args...);
        // Released only when every handler has run, so none goes away while a later one may still
        // depend on it.
        for (auto& entry : copy) entry.second->Release();
    }
    // Empties the list before the first Release: the old entries live in a temporary that lasts
    // for the loop, so a handler's destructor that calls remove() or empty() finds an empty list
    // and nothing is released twice.
    void clear() {
        for (auto& entry : std::exchange(handlers_, {})) entry.second->Release();
    }
    [[nodiscard]] bool empty() const { return handlers_.empty(); }

    // Counts up before returning, so the first token is 1 and 0 is never given out: a
    // zero-initialised EventRegistrationToken matches no entry.
    static INT64 next_token() {
        static INT64 token = 0;
        return ++token;
    }

private:
    // In order of registration, one counted reference per entry. There is no destructor that drops
    // them, so the owner must call clear() when the list is done with.
    std::vector<std::pair<INT64, Handler*>> handlers_;
};

// The classes refer to each other in a circle: Environment lists Controllers, Controller points to
// Environment and WebView, WebView points to Controller and Settings. Pointers and references need
// only these declarations.
class Settings;
class WebView;
class Controller;

// The root of the object tree and the maker of controllers. The interface and Object are two
// separate bases: the COM methods forward to Object, which does the counting.
class Environment final : public ICoreWebView2Environment, public Object {
public:
    Environment() : Object("ICoreWebView2Environment") {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override;
    // A creation can fail in two places, which Knobs sets apart: controller_call is what this
    // method returns at once, controller_result what the completion handler is told later. A
    // program must be ready for both, since S_OK here says only that the creation began.
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    // A member that answers E_NOTIMPL inline writes no out pointer and does not pass through
    // enter(), so the caller must look at the HRESULT before it touches the result.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream*, int, LPCWSTR, LPCWSTR,
                                                        ICoreWebView2WebResourceResponse**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override;
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                             EventRegistrationToken* token) override;
    // Succeeds for any token, known or not, like Event::remove().
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return S_OK; }

    // The browser process ended: every view of this environment is closed.
    bool browser_ended = false;
    // A loop whose body can make a controller remove itself must walk a copy, because the erase
    // invalidates its iterators.
    std::vector<Controller*> served;  // not counted: each removes itself
};

// A script asked for with AddScriptToExecuteOnDocumentCreated. It counts for a navigation only if
// ready was true when that navigation started: a script added and followed at once by Navigate,
// before its completion ran, is absent from that load and present in the next.
struct Script {
    // What the completion handler hands to the program, and what
    // RemoveScriptToExecuteOnDocumentCreated takes to find the script again.
    std::string id;
    std::string text;
    bool ready = false;  // its completion handler ran
};

// One view, with two sides: the COM methods that the program calls, and below them the plain
// methods through which the test plays the page. State that both sides need, such as the current
// source and the scripts, lives in the private members.
class WebView final : public WebViewLater, public Object {
public:
    WebView(Controller& controller, unsigned index);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
    // By the WebView2 contract the string belongs to the caller, who frees it with CoTaskMemFree.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
    // Returns before any event of the load is raised, so a handler added right after this call
    // still sees NavigationStarting. With Knobs::auto_load off the load is not played by itself,
    // and the test steps through it.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) override;
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;
    // This event has no Event list among the members, and neither does HistoryChanged: handlers of
    // such events belong in silent_, and nothing raises them.
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* handler,
                                                 EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
    // Uses the same handler interface as NavigationStarting but a list of its own, so a program
    // that listens only for top-level navigations is not told about frames.
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                          EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                           EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* handler,
                                                      EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
    // The script is not in place when this returns, only once its completion handler ran.
    // Knobs::hold_scripts stretches that gap until release_scripts() is called, so a test can put
    // a navigation into it.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    // Neither writes to the stream nor calls the handler: a caller that waits for the completion
    // without checking the HRESULT waits for ever.
    HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                             ICoreWebView2CapturePreviewCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Reload() override;
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                                         ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                               ICoreWebView2DevToolsProtocolEventReceiver**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* handler, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) override;
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
    // No filter can be set, although handlers of WebResourceRequested can be added and removed.
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR, const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR,
                                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                       EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;

    // What the test plays. Each answers what the program decided.
    bool starting(const std::string& url, bool redirect, bool frame);  // true: cancelled
    // The middle step of a load, after a starting() that was not cancelled and before complete().
    void commit(const std::string& url);
    // The two values travel separately into NavigationCompletedArgs, which does not compare them,
    // so the test must pass a pair that fits together.
    void complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
    // A whole load as Navigate starts it: starting, then (unless cancelled)
    // the new document and its completion.
    void load(const std::string& url);
    // The source comes from the test and is not read from source_, so a message can be played as
    // sent by another page than the one shown; this is how a program's check of the sender is
    // exercised.
    void message(const std::string& source, const std::string& text);
    bool new_window(const std::string& url, bool user_gesture);  // true: handled
    void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
    // The first `most` held script completions go on; how many did.
    std::size_t release_scripts(std::size_t most);
    void closed();  // the controller closed: no more events, no more handlers

    [[nodiscard]] unsigned index() const { return index_; }
    [[nodiscard]] const std::string& source() const { return source_; }
    [[nodiscard]] bool usable(const char* method);

    // Counting it would close a cycle with Controller::webview, and neither count could reach
    // zero.
    Controller* controller;  // not counted: it owns this view

private:
    void log(const std::string& what, const std::vector<std::string>& fields = {}) const;

    unsigned index_;
    // Only a pointer, as Settings is declared but not defined at this place.
    Settings* settings_;
    std::string source_ = "about:blank";
    unsigned documents_ = 0;
    // Links the events of one load: the argument objects for starting, content loading and
    // completion each carry an id, by which the program matches them.
    UINT64 navigation_id_ = 0;
    std::vector<Script> scripts_;
    // A snapshot, because scripts_ may change while the load is under way: a script that becomes
    // ready between starting and commit must not appear in this document.
    std::vector<std::string> ready_at_start_;  // the scripts in place when the current load started
    // Completions waiting in the order they came; release_scripts() takes them from the front.
    // With three waiting, release_scripts(2) lets the first two go on and returns 2.
    std::vector<std::function<void()>> held_scripts_;
    Event<ICoreWebView2NavigationStartingEventHandler> navigation_starting_;
    Event<ICoreWebView2NavigationStartingEventHandler> frame_navigation_starting_;
    Event<ICoreWebView2ContentLoadingEventHandler> content_loading_;
    Event<ICoreWebView2NavigationCompletedEventHandler> navigation_completed_;
    Event<ICoreWebView2WebMessageReceivedEventHandler> web_message_received_;
    Event<ICoreWebView2NewWindowRequestedEventHandler> new_window_requested_;
    Event<ICoreWebView2ProcessFailedEventHandler> process_failed_;
    // Events the program may listen to that the double never raises.
    std::vector<std::pair<INT64, IUnknown*>> silent_;
    // Takes IUnknown because handlers of many interfaces share the one list; AddRef and Release
    // are all it needs from them, as it never invokes any. The method name is passed along because
    // many COM methods end up here.
    HRESULT add_silent(IUnknown* handler, EventRegistrationToken* token, const char* method);
    HRESULT remove_silent(EventRegistrationToken token, const char* method);
};

// Owns the view and stands for its place in the parent window. Closing and releasing are two
// things: Close ends the view while the program may still hold references, and calls made after
// that fail without being a breach of the reference count.
class Controller final : public ICoreWebView2Controller2, public Object {
public:
    Controller(Environment& environment, HWND parent, unsigned index);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) override;
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) override;
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                    EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override;
    // Sets both values in one call; they are the same ones that put_Bounds and put_ZoomFactor set.
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) override;
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                     EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override;
    HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override;
    // The one controller event with a real Event list; handlers of the focus and zoom events have
    // none.
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                                        EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) override;
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
    HRESULT STDMETHODCALLTYPE Close() override;
    // By the COM rule the pointer handed out carries a reference of its own, which the caller must
    // release; it comes on top of the one the controller keeps.
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override;
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

    // False (and a failed call) once closed, by Close or by the browser's end.
    [[nodiscard]] bool usable(const char* method);
    void close_view(const char* why);

    // As long as a controller holds this, the environment's count stays above zero even after the
    // program released its own reference.
    Environment* environment;  // counted: a controller keeps its environment
    // The program may hold further references from get_CoreWebView2, so the view can still be
    // called after the controller let go of this one.
    WebView* webview;          // counted
    HWND parent;
    unsigned index;
    // Separate from the reference count: a closed controller with references left is still a valid
    // object to call, and answers with a failure.
    bool closed = false;

private:
    // A new controller starts visible, with an empty rectangle and a zoom of 1.0 (100%), so a
    // program that never sets bounds has a view of no size.
    BOOL visible_ = TRUE;
    RECT bounds_{};
    double zoom_ = 1.0;
    // The fields are alpha, red, green, blue: opaque white.
    COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
    Event<ICoreWebView2AcceleratorKeyPressedEventHandler> accelerator_key_pressed_;
    std::vector<std::pair<INT64, IUnknown*>> silent_;
};

#pragma GCC diagnostic pop

// Every controller made in this process, in the order of creation (its
// index); the test names views by it.
[[nodiscard]] std::vector<Controller*>& controllers();

}  // namespace nimbra::tests::webview2_double
