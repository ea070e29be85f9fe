/*
 * Plays WebView2's environment, controller and view inside the test process, answering calls from
 * stored fields and recording what happens in State's log. An Environment makes a Controller,
 * which makes its WebView; the controller holds references on both, while the view points back
 * without one. Completions and loads are queued with later or held back by a knob, and take
 * references first so their objects are still there when they run. A load goes through starting,
 * commit and complete. Closing the controller closes the view, which drops its handlers and
 * refuses further calls that need an open view.
 */
#include "double_objects.hpp"

#include "double_leave.hpp"
#include "double_values.hpp"

#include <algorithm>

namespace nimbra::tests::webview2_double {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// Takes one reference on the handler for as long as it is listed; remove_from or clear gives it
// back. Nothing is stored or referenced when either pointer is null.
HRESULT add_to(std::vector<std::pair<INT64, IUnknown*>>& list, IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    token->value = Event<IUnknown>::next_token();
    list.emplace_back(token->value, handler);
    return S_OK;
}

// The entry leaves the list before Release, because the handler's last release can run program
// code that comes back to this list. A token that is not listed changes nothing.
void remove_from(std::vector<std::pair<INT64, IUnknown*>>& list, EventRegistrationToken token) {
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first == token.value) {
            IUnknown* handler = it->second;
            list.erase(it);
            handler->Release();
            return;
        }
    }
}

// Swaps the list out first, so a handler that registers or removes something while being released
// does not disturb the loop.
void clear(std::vector<std::pair<INT64, IUnknown*>>& list) {
    for (auto& entry : std::exchange(list, {})) entry.second->Release();
}

}  // namespace

// The creation order of the controllers, where position equals Controller::index.
// Controller::Release leaves its entry here, since taking one out would shift the positions after
// it and make size() give an index already used.
std::vector<Controller*>& controllers() {
    static auto* made = new std::vector<Controller*>;
    return *made;
}

// --- Environment ----------------------------------------------------------

HRESULT Environment::QueryInterface(REFIID id, void** object) {
    if (!enter("QueryInterface")) return E_UNEXPECTED;
    return query(static_cast<ICoreWebView2Environment*>(this), id, IID_ICoreWebView2Environment, object);
}

ULONG Environment::Release() { return release_reference(); }

// Fails in two ways: at once through the return value, in which case the handler is never invoked,
// or later through the handler, after S_OK was returned. The call is logged before the checks, so
// refused calls show up in the log too.
HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (!enter("CreateCoreWebView2Controller")) return E_UNEXPECTED;
    if (handler == nullptr) return E_POINTER;
    auto& state = State::get();
    state.log("create_controller\t" + std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
    if (browser_ended) return closed_state;
    if (FAILED(state.knobs.controller_call)) return state.knobs.controller_call;
    if (!IsWindow(parent)) return E_INVALIDARG;
    // Held for the completion, which releases it after Invoke; the program may drop its own
    // reference as soon as this method returns.
    handler->AddRef();
    AddRef();  // until the completion has run
    auto complete = [this, handler, parent] {
        // Read when the completion runs, not when the call was made, so a test can still change
        // the outcome while the completion is waiting.
        auto& knobs = State::get().knobs;
        if (FAILED(knobs.controller_result)) {
            const HRESULT result = knobs.controller_result;
            // Counts down a limited run of failures. With controller_failures at 2, the first
            // completion fails and leaves 1, the second fails and leaves 0, which resets the
            // result to S_OK, so the third succeeds. Starting at 0 there is no countdown and the
            // failure lasts until the knob is changed.
            if (knobs.controller_failures > 0 && --knobs.controller_failures == 0) knobs.controller_result = S_OK;
            State::get().log("controller_failed\t" + std::to_string(result));
            handler->Invoke(result, nullptr);
        } else {
            // The index is the list's size before the push, so the first controller gets 0 and the
            // second 1.
            auto* controller = new Controller(*this, parent, static_cast<unsigned>(controllers().size()));
            controllers().push_back(controller);
            // A plain pointer without a reference; Controller::Release takes it out again when the
            // last reference goes.
            this->served.push_back(controller);
            State::get().log("controller\t" + std::to_string(controller->index) + "\t" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
            handler->Invoke(S_OK, controller);
            // If the handler kept no reference, this is the last one and the view closes here with
            // the reason "released".
            controller->Release();  // the handler took its own reference
        }
        handler->Release();
        Release();
    };
    // Both branches run the same closure; the knob only decides whether it is queued now or held
    // under the name "controller".
    if (state.knobs.hold_controller) {
        hold("controller", std::move(complete));
    } else {
        later(std::move(complete));
    }
    return S_OK;
}

HRESULT Environment::get_BrowserVersionString(LPWSTR* version) {
    if (!enter("get_BrowserVersionString")) return E_UNEXPECTED;
    if (version == nullptr) return E_POINTER;
    *version = co_text("0.0.0.0 double");
    return S_OK;
}

// The handler is neither kept nor referenced, so this event never fires. The token is still a
// fresh one, so the program can store it as usual.
HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                    EventRegistrationToken* token) {
    if (!enter("add_NewBrowserVersionAvailable")) return E_UNEXPECTED;
    if (token != nullptr) token->value = Event<IUnknown>::next_token();
    return S_OK;
}

// --- Controller -----------------------------------------------------------

Controller::Controller(Environment& made_by, HWND parent_window, unsigned view_index)
    : Object("ICoreWebView2Controller"), environment(&made_by), parent(parent_window), index(view_index) {
    // Keeps the environment alive as long as this controller; Release gives the reference back.
    environment->AddRef();
    // The view gets a plain pointer back to this controller. A counted one would form a cycle, and
    // neither count could reach 0.
    webview = new WebView(*this, index);
}

HRESULT Controller::QueryInterface(REFIID id, void** object) {
    if (!enter("QueryInterface")) return E_UNEXPECTED;
    // Answered here because query below is given only the one interface id, that of the base
    // controller.
    if (object != nullptr && IsEqualIID(id, IID_ICoreWebView2Controller2)) {
        *object = static_cast<ICoreWebView2Controller2*>(this);
        AddRef();
        return S_OK;
    }
    return query(static_cast<ICoreWebView2Controller*>(this), id, IID_ICoreWebView2Controller, object);
}

// Members are still used after the count has reached 0, so this relies on release_reference
// leaving the object in place. The environment pointer doubles as the mark that the teardown is
// still to be done.
ULONG Controller::Release() {
    const ULONG left = release_reference();
    if (left == 0 && environment != nullptr) {
        // The last reference: what it held goes too (a controller never
        // closed is closed so).
        close_view("released");
        // The program may still hold the view. With the pointer cleared, WebView::usable answers
        // false instead of reaching into a controller that is gone.
        webview->controller = nullptr;
        webview->Release();
        auto& list = environment->served;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Given back last, after the entry in its served list is gone, since this may be the
        // environment's final reference.
        Environment* made_by = std::exchange(environment, nullptr);
        made_by->Release();
    }
    return left;
}

// False has two causes, a refusal by enter or a closed controller; the macro below looks at closed
// to tell them apart.
bool Controller::usable(const char* method) {
    if (!enter(method)) return false;
    return !closed;
}

// The first reason wins: after Close, the final Release logs nothing more. The flag is set before
// any handler is released, so a handler that calls Close again from its destructor returns at
// once, and the view's remaining completions already find it unusable.
void Controller::close_view(const char* why) {
    if (closed) return;
    closed = true;
    State::get().log(std::string("closed\t") + std::to_string(index) + "\t" + why);
    accelerator_key_pressed_.clear();
    clear(silent_);
    webview->closed();
}

// Opens a controller method and returns from it early: closed_state on a closed controller,
// E_UNEXPECTED when enter refuses the call, else the failure a test has injected for this name. It
// comes before any change of state, so a refused call leaves the fields as they were.
#define NIMBRA_DOUBLE_CALL(name)                                                   \
    if (!usable(name)) return closed ? closed_state : E_UNEXPECTED;                \
    if (const HRESULT failure = injected_failure(name); FAILED(failure)) return failure

HRESULT Controller::get_IsVisible(BOOL* visible) {
    NIMBRA_DOUBLE_CALL("get_IsVisible");
    *visible = visible_;
    return S_OK;
}
HRESULT Controller::put_IsVisible(BOOL visible) {
    NIMBRA_DOUBLE_CALL("put_IsVisible");
    visible_ = visible;
    State::get().log("visible\t" + std::to_string(index) + "\t" + bool_text(visible));
    return S_OK;
}
HRESULT Controller::get_Bounds(RECT* bounds) {
    NIMBRA_DOUBLE_CALL("get_Bounds");
    *bounds = bounds_;
    return S_OK;
}
HRESULT Controller::put_Bounds(RECT bounds) {
    NIMBRA_DOUBLE_CALL("put_Bounds");
    bounds_ = bounds;
    State::get().log("bounds\t" + std::to_string(index) + "\t" + std::to_string(bounds.left) + "," +
                     std::to_string(bounds.top) + "," + std::to_string(bounds.right) + "," +
                     std::to_string(bounds.bottom));
    return S_OK;
}
HRESULT Controller::get_ZoomFactor(double* factor) {
    NIMBRA_DOUBLE_CALL("get_ZoomFactor");
    *factor = zoom_;
    return S_OK;
}
HRESULT Controller::put_ZoomFactor(double factor) {
    NIMBRA_DOUBLE_CALL("put_ZoomFactor");
    // The contract: a factor at or below 0 is not allowed.
    if (factor <= 0) return E_INVALIDARG;
    zoom_ = factor;
    State::get().log("zoom\t" + std::to_string(index) + "\t" + std::to_string(factor));
    return S_OK;
}
// Handlers in silent_ are held and released like real ones but not invoked: put_ZoomFactor changes
// the factor without telling them. The focus events below are kept the same way.
HRESULT Controller::add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                          EventRegistrationToken* token) {
    NIMBRA_DOUBLE_CALL("add_ZoomFactorChanged");
    return add_to(silent_, handler, token);
}
// Checks enter rather than usable, so a program may still unregister after Close. The list is
// empty by then and the answer is S_OK. The other remove methods follow the same rule.
HRESULT Controller::remove_ZoomFactorChanged(EventRegistrationToken token) {
    if (!enter("remove_ZoomFactorChanged")) return E_UNEXPECTED;
    remove_from(silent_, token);
    return S_OK;
}
HRESULT Controller::SetBoundsAndZoomFactor(RECT bounds, double factor) {
    NIMBRA_DOUBLE_CALL("SetBoundsAndZoomFactor");
    zoom_ = factor;
    bounds_ = bounds;
    return S_OK;
}
HRESULT Controller::MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    NIMBRA_DOUBLE_CALL("MoveFocus");
    State::get().log("focus\t" + std::to_string(index) + "\t" + std::to_string(static_cast<int>(reason)));
    return S_OK;
}
HRESULT Controller::add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* handler,
                                           EventRegistrationToken* token) {
    NIMBRA_DOUBLE_CALL("add_MoveFocusRequested");
    return add_to(silent_, handler, token);
}
HRESULT Controller::remove_MoveFocusRequested(EventRegistrationToken token) {
    if (!enter("remove_MoveFocusRequested")) return E_UNEXPECTED;
    remove_from(silent_, token);
    return S_OK;
}
HRESULT Controller::add_GotFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) {
    NIMBRA_DOUBLE_CALL("add_GotFocus");
    return add_to(silent_, handler, token);
}
HRESULT Controller::remove_GotFocus(EventRegistrationToken token) {
    if (!enter("remove_GotFocus")) return E_UNEXPECTED;
    remove_from(silent_, token);
    return S_OK;
}
HRESULT Controller::add_LostFocus(ICoreWebView2FocusChangedEventHandler* handler, EventRegistrationToken* token) {
    NIMBRA_DOUBLE_CALL("add_LostFocus");
    return add_to(silent_, handler, token);
}
HRESULT Controller::remove_LostFocus(EventRegistrationToken token) {
    if (!enter("remove_LostFocus")) return E_UNEXPECTED;
    remove_from(silent_, token);
    return S_OK;
}
// Kept in an Event of its own rather than in silent_, so the handler keeps its type and can be
// raised.
HRESULT Controller::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                                              EventRegistrationToken* token) {
    NIMBRA_DOUBLE_CALL("add_AcceleratorKeyPressed");
    return accelerator_key_pressed_.add(handler, token);
}
HRESULT Controller::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
    if (!enter("remove_AcceleratorKeyPressed")) return E_UNEXPECTED;
    return accelerator_key_pressed_.remove(token);
}
HRESULT Controller::get_ParentWindow(HWND* window) {
    NIMBRA_DOUBLE_CALL("get_ParentWindow");
    *window = parent;
    return S_OK;
}
// The window given here is the one whose position NotifyParentWindowPositionChanged logs from now
// on.
HRESULT Controller::put_ParentWindow(HWND window) {
    NIMBRA_DOUBLE_CALL("put_ParentWindow");
    parent = window;
    return S_OK;
}
HRESULT Controller::NotifyParentWindowPositionChanged() {
    NIMBRA_DOUBLE_CALL("NotifyParentWindowPositionChanged");
    // Starts as zeros, so the line reads 0,0 when GetWindowRect fails, for example because the
    // parent is already destroyed.
    RECT window{};
    GetWindowRect(parent, &window);
    State::get().log("position_changed\t" + std::to_string(index) + "\t" + std::to_string(window.left) + "," +
                     std::to_string(window.top));
    return S_OK;
}
// Does not go through usable, which would turn a second Close into closed_state.
HRESULT Controller::Close() {
    if (!enter("Close")) return E_UNEXPECTED;
    // Closing twice is allowed; the second does nothing.
    close_view("Close");
    return S_OK;
}
// Hands out the same view each time, with a reference that the caller must release.
HRESULT Controller::get_CoreWebView2(ICoreWebView2** view) {
    NIMBRA_DOUBLE_CALL("get_CoreWebView2");
    if (view == nullptr) return E_POINTER;
    *view = webview;
    webview->AddRef();
    return S_OK;
}
HRESULT Controller::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
    NIMBRA_DOUBLE_CALL("get_DefaultBackgroundColor");
    *color = background_;
    return S_OK;
}
HRESULT Controller::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
    NIMBRA_DOUBLE_CALL("put_DefaultBackgroundColor");
    // The contract: only opaque or fully transparent colours.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    background_ = color;
    State::get().log("background\t" + std::to_string(index) + "\t" + std::to_string(color.A) + "," +
                     std::to_string(color.R) + "," + std::to_string(color.G) + "," + std::to_string(color.B));
    return S_OK;
}

#undef NIMBRA_DOUBLE_CALL

// --- WebView --------------------------------------------------------------

WebView::WebView(Controller& owner, unsigned view_index)
    : Object("ICoreWebView2"), controller(&owner), index_(view_index), settings_(new Settings(view_index)) {}

// The later interfaces come first. Any result other than E_NOINTERFACE, a failure included, is
// final; only an unknown id goes on to the base interface.
HRESULT WebView::QueryInterface(REFIID id, void** object) {
    if (!enter("QueryInterface")) return E_UNEXPECTED;
    if (const HRESULT later = query_later(id, object); later != E_NOINTERFACE) return later;
    return query(static_cast<ICoreWebView2*>(this), id, IID_ICoreWebView2, object);
}

// settings_ marks whether the teardown has run. By now Controller::close_view has usually called
// closed() already, and a second call finds empty lists. No held script completion can be left
// here, since each one owns a reference on the view.
ULONG WebView::Release() {
    const ULONG left = release_reference();
    if (left == 0 && settings_ != nullptr) {
        closed();
        std::exchange(settings_, nullptr)->Release();
    }
    return left;
}

// Puts the view's index right after the event name and escapes each field, so that a tab inside a
// URL or a script cannot pass for a separator. For view 0, log("stop") gives "stop", a tab and
// "0".
void WebView::log(const std::string& what, const std::vector<std::string>& fields) const {
    std::string line = what + "\t" + std::to_string(index_);
    for (const auto& field : fields) line += "\t" + escape_field(field);
    State::get().log(line);
}

// Covers both ends of a view's life: the controller was released, which clears the pointer, or it
// was closed and still exists.
bool WebView::usable(const char* method) {
    if (!enter(method)) return false;
    return controller != nullptr && !controller->closed;
}

// The same opening for view methods, except that every refusal by usable, whatever its cause, is
// reported as closed_state.
#define NIMBRA_DOUBLE_CALL(name)                                                  \
    if (!usable(name)) return closed_state;                                       \
    if (const HRESULT failure = injected_failure(name); FAILED(failure)) return failure

HRESULT WebView::get_Settings(ICoreWebView2Settings** settings) {
    NIMBRA_DOUBLE_CALL("get_Settings");
    if (settings == nullptr) return E_POINTER;
    *settings = settings_;
    settings_->AddRef();
    return S_OK;
}

HRESULT WebView::get_Source(LPWSTR* uri) {
    NIMBRA_DOUBLE_CALL("get_Source");
    if (uri == nullptr) return E_POINTER;
    *uri = co_text(source_);
    return S_OK;
}

// Returns S_OK even when the page keeps the user: the program learns of a refused navigation only
// from the events that never come. Without auto_load the call is just logged, and the test plays
// the events itself.
HRESULT WebView::Navigate(LPCWSTR uri) {
    NIMBRA_DOUBLE_CALL("Navigate");
    const std::string url = utf8(uri);
    log("navigate", {url});
    if (State::get().knobs.auto_load) {
        // Queues the load instead of running it, so NavigationStarting is not raised from inside
        // Navigate. The reference keeps the view alive while the load waits in the queue.
        auto go = [this, url] {
            AddRef();
            later([this, url] {
                // Checked again because the program may have closed the view since the call;
                // Release must run either way.
                if (usable("(load)")) load(url);
                Release();
            });
        };
        // page_lets_go receives a copy and keeps it only when it returns false for ask, so the
        // navigation is started either here or by the later answer, not by both.
        if (page_lets_go(index_, go)) go();
    }
    return S_OK;
}

// Does not consult page_lets_go, so a beforeunload answer set by the test has no effect here. The
// HTML appears only in the log; the document is loaded as about:blank.
HRESULT WebView::NavigateToString(LPCWSTR html) {
    NIMBRA_DOUBLE_CALL("NavigateToString");
    log("navigate_html", {utf8(html)});
    if (State::get().knobs.auto_load) {
        AddRef();
        later([this] {
            if (usable("(load)")) load("about:blank");
            Release();
        });
    }
    return S_OK;
}

HRESULT WebView::Reload() {
    NIMBRA_DOUBLE_CALL("Reload");
    log("reload", {source_});
    if (State::get().knobs.auto_load) {
        AddRef();
        later([this] {
            // source_ is read when the queued load runs. If another navigation commits in between,
            // that newer document is reloaded, while the line logged above names the older one.
            if (usable("(load)")) load(source_);
            Release();
        });
    }
    return S_OK;
}

// Only logged: a load that is already queued still runs.
HRESULT WebView::Stop() {
    NIMBRA_DOUBLE_CALL("Stop");
    log("stop");
    return S_OK;
}

// Defines the add and remove pair of one event. Adding needs an open view and can be made to fail
// by the test; removing only passes enter, so it also works after closing.
#define NIMBRA_DOUBLE_EVENT(Name, Handler, list)                                                 \
    HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) {              \
        NIMBRA_DOUBLE_CALL("add_" #Name);                                                       \
        return list.add(handler, token);                                                        \
    }                                                                                           \
    HRESULT WebView::remove_##Name(EventRegistrationToken token) {                              \
        if (!enter("remove_" #Name)) return E_UNEXPECTED;                                       \
        return list.remove(token);                                                              \
    }
// Each event in this group is raised by one of the methods further down that play the browser's
// side.
NIMBRA_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
NIMBRA_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
NIMBRA_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
NIMBRA_DOUBLE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
NIMBRA_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received_)
NIMBRA_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
NIMBRA_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
#undef NIMBRA_DOUBLE_EVENT

HRESULT WebView::add_silent(IUnknown* handler, EventRegistrationToken* token, const char* method) {
    // The name arrives as an argument here, so one body serves all silent events and injected
    // failures still match each add method by its own name.
    NIMBRA_DOUBLE_CALL(method);
    return add_to(silent_, handler, token);
}
HRESULT WebView::remove_silent(EventRegistrationToken token, const char* method) {
    if (!enter(method)) return E_UNEXPECTED;
    remove_from(silent_, token);
    return S_OK;
}

// Registration for events the double accepts but does not play; both halves forward to the shared
// pair above.
#define NIMBRA_DOUBLE_SILENT(Name, Handler)                                          \
    HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) {  \
        return add_silent(handler, token, "add_" #Name);                            \
    }                                                                               \
    HRESULT WebView::remove_##Name(EventRegistrationToken token) { return remove_silent(token, "remove_" #Name); }
// The program can register for these as usual but is not called: commit, for one, changes source_
// without a SourceChanged.
NIMBRA_DOUBLE_SILENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
NIMBRA_DOUBLE_SILENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler)
NIMBRA_DOUBLE_SILENT(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
NIMBRA_DOUBLE_SILENT(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler)
NIMBRA_DOUBLE_SILENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
NIMBRA_DOUBLE_SILENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
NIMBRA_DOUBLE_SILENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)
NIMBRA_DOUBLE_SILENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
NIMBRA_DOUBLE_SILENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler)
#undef NIMBRA_DOUBLE_SILENT

HRESULT WebView::AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    NIMBRA_DOUBLE_CALL("AddScriptToExecuteOnDocumentCreated");
    if (script == nullptr) return E_INVALIDARG;
    const std::string id = std::to_string(index_) + "." + std::to_string(scripts_.size() + 1);
    // Not ready until the completion has run. A navigation that starts before then gets a document
    // without this script, which is how a program that does not wait for the completion is found
    // out.
    scripts_.push_back({id, utf8(script), false});
    log("script_added", {id, utf8(script)});
    // The handler is optional. Without one the script still becomes ready, and only the
    // notification is left out.
    if (handler != nullptr) handler->AddRef();
    AddRef();
    auto complete = [this, id, handler] {
        // A view closed meanwhile completes nothing.
        if (usable("(script completion)")) {
            // Searched by id because scripts_ may have grown or shrunk since the call. If the
            // script was removed meanwhile, nothing becomes ready, but the handler is still told
            // S_OK.
            for (auto& added : scripts_) {
                if (added.id == id) added.ready = true;
            }
            log("script_ready", {id});
            // The wide string is a temporary that lives until Invoke returns, so a handler that
            // wants the id must copy it.
            if (handler != nullptr) handler->Invoke(S_OK, wide(id).c_str());
        }
        // Outside the check above, so a closed view gives back both references as well.
        if (handler != nullptr) handler->Release();
        Release();
    };
    if (State::get().knobs.hold_scripts) {
        held_scripts_.push_back(std::move(complete));
    } else {
        later(std::move(complete));
    }
    return S_OK;
}

// Queues the oldest held completions first and returns how many. With three held, most = 2 queues
// two, returns 2 and leaves one; most = 5 queues all three and returns 3.
std::size_t WebView::release_scripts(std::size_t most) {
    const std::size_t count = std::min(most, held_scripts_.size());
    for (std::size_t i = 0; i < count; ++i) later(std::move(held_scripts_[i]));
    held_scripts_.erase(held_scripts_.begin(), held_scripts_.begin() + static_cast<std::ptrdiff_t>(count));
    return count;
}

// An unknown id removes nothing and still gives S_OK. Removal does not touch ready_at_start_, so a
// navigation that has already started keeps the script for its document.
HRESULT WebView::RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    NIMBRA_DOUBLE_CALL("RemoveScriptToExecuteOnDocumentCreated");
    const std::string name = utf8(id);
    std::erase_if(scripts_, [&](const Script& script) { return script.id == name; });
    log("script_removed", {name});
    return S_OK;
}

HRESULT WebView::ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    NIMBRA_DOUBLE_CALL("ExecuteScript");
    // Runs in the document shown now: the one the last ContentLoading began.
    log("executed", {documents_ == 0 ? std::string("(initial about:blank)") : source_, utf8(script)});
    // On a hung page the call still returns S_OK, but the handler is neither referenced nor
    // invoked. Otherwise the result is always the JSON text null, and it is delivered even if the
    // view closes before the queue gets to it.
    if (handler != nullptr && !page_hung(index_)) {
        handler->AddRef();
        AddRef();
        later([this, handler] {
            handler->Invoke(S_OK, L"null");
            handler->Release();
            Release();
        });
    }
    return S_OK;
}

HRESULT WebView::get_BrowserProcessId(UINT32* value) {
    NIMBRA_DOUBLE_CALL("get_BrowserProcessId");
    *value = GetCurrentProcessId();
    return S_OK;
}
HRESULT WebView::get_CanGoBack(BOOL* value) {
    NIMBRA_DOUBLE_CALL("get_CanGoBack");
    *value = FALSE;
    return S_OK;
}
HRESULT WebView::get_CanGoForward(BOOL* value) {
    NIMBRA_DOUBLE_CALL("get_CanGoForward");
    *value = FALSE;
    return S_OK;
}
HRESULT WebView::get_DocumentTitle(LPWSTR* title) {
    NIMBRA_DOUBLE_CALL("get_DocumentTitle");
    *title = co_text("");
    return S_OK;
}
HRESULT WebView::get_ContainsFullScreenElement(BOOL* value) {
    NIMBRA_DOUBLE_CALL("get_ContainsFullScreenElement");
    *value = FALSE;
    return S_OK;
}

#undef NIMBRA_DOUBLE_CALL

// --- What the test plays ----------------------------------------------------

bool WebView::starting(const std::string& url, bool redirect, bool frame) {
    // Redirects and frames reuse the current id, because only a new top-level navigation counts
    // up. With the id at 4, a load makes it 5, and a redirect of that load reports 5 again.
    if (!redirect && !frame) ++navigation_id_;
    auto* args = new NavigationStartingArgs(url, redirect, navigation_id_);
    if (frame) {
        frame_navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                         static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    } else {
        // The scripts are fixed here, before the handlers run: one that becomes ready while or
        // after they run misses this document. A redirect takes the list afresh, while a frame
        // leaves it alone.
        ready_at_start_.clear();
        for (const auto& script : scripts_) {
            if (script.ready) ready_at_start_.push_back(script.id);
        }
        navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                   static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    }
    // Read after raise, when the handlers have had their chance to cancel. This is also why the
    // log line comes after the event and not before it.
    const bool cancelled = args->cancel_ != FALSE;
    log(frame ? "frame_starting" : "starting", {url, redirect ? "redirect" : "", cancelled ? "cancelled" : "allowed"});
    args->Release();
    return cancelled;
}

// All state changes before ContentLoading is raised, so a handler that asks for the source or runs
// a script already meets the new document, with no beforeunload answer left from the old one.
void WebView::commit(const std::string& url) {
    source_ = url;
    ++documents_;
    page_replaced(index_);
    std::string ready;
    // Joins the ids with commas, so two ready scripts of view 0 read "0.1,0.2".
    for (const auto& id : ready_at_start_) ready += (ready.empty() ? "" : ",") + id;
    // The document as it is created, with the scripts that run in it.
    log("document", {std::to_string(documents_), url, ready});
    auto* args = new ContentLoadingArgs(navigation_id_);
    content_loading_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ContentLoadingEventArgs*>(args));
    args->Release();
}

// Reports the current navigation_id_, so it must follow the starting it belongs to before another
// navigation counts the id up.
void WebView::complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    log("completed", {success ? "1" : "0", std::to_string(static_cast<int>(status))});
    auto* args = new NavigationCompletedArgs(success, status, navigation_id_);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    args->Release();
}

void WebView::load(const std::string& url) {
    // Handlers can close the view at each step, hence the new check before every following one. A
    // cancelled start skips commit, so source_ and the document count stay, and completes as
    // failed with OPERATION_CANCELED.
    AddRef();  // the program may close the view from its handlers
    if (starting(url, false, false)) {
        if (usable("(load)")) complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    } else if (usable("(load)")) {
        commit(url);
        if (usable("(load)")) complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    }
    Release();
}

// The source is whatever the test passes and need not match source_, so a message can claim to
// come from another page.
void WebView::message(const std::string& source, const std::string& text) {
    log("message", {source, text});
    auto* args = new WebMessageArgs(source, text);
    web_message_received_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
}

// No window is made in either case: "opened" in the log only says that no handler took the
// request. The args are released after the log line, which still reads from them.
bool WebView::new_window(const std::string& url, bool user_gesture) {
    auto* args = new NewWindowArgs(url, user_gesture);
    new_window_requested_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    const bool handled = args->handled_ != FALSE;
    log("new_window", {url, handled ? "handled" : "opened", user_gesture ? "gesture" : "no gesture",
                       args->new_window_set_ ? "new window set" : "no new window"});
    args->Release();
    return handled;
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    log("process_failed", {std::to_string(static_cast<int>(kind))});
    auto* args = new ProcessFailedArgs(kind);
    // A handler may respond to the failure by closing the view and dropping its references; this
    // one keeps the view alive until raise has returned.
    AddRef();
    process_failed_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    args->Release();
    Release();
}

// Controller::close_view sets its closed flag before calling this. The held script completions run
// at the end therefore find the view unusable, skip their handlers and only give back their
// references; left in the list, they would keep the view alive.
void WebView::closed() {
    navigation_starting_.clear();
    frame_navigation_starting_.clear();
    content_loading_.clear();
    navigation_completed_.clear();
    web_message_received_.clear();
    new_window_requested_.clear();
    process_failed_.clear();
    close_downloads();
    clear(silent_);
    // Completions still to come are dropped with their handlers.
    for (auto& complete : std::exchange(held_scripts_, {})) complete();
}

#pragma GCC diagnostic pop

}  // namespace nimbra::tests::webview2_double
