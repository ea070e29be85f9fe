#include "double_objects.hpp"

#include <algorithm>

namespace nimbra::tests::webview2_double {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// After Close, or once the browser process ended, the objects answer so.
const HRESULT closed_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

template <class Interface>
HRESULT query(Interface* self, REFIID asked, REFIID own, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(asked, own) || IsEqualIID(asked, IID_IUnknown)) {
        *object = self;
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::string bool_text(BOOL value) { return value ? "1" : "0"; }

// The settings, each property remembered and logged as it is set.
class SettingsObject;

}  // namespace

class Settings final : public ICoreWebView2Settings, public Object {
public:
    explicit Settings(unsigned view) : Object("ICoreWebView2Settings"), view_(view) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2Settings*>(this), id, IID_ICoreWebView2Settings, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

#define NIMBRA_DOUBLE_SETTING(Name, initial)                                                          \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override {                                      \
        if (!enter("get_" #Name)) return E_UNEXPECTED;                                                \
        if (value == nullptr) return E_POINTER;                                                       \
        *value = Name##_;                                                                             \
        return S_OK;                                                                                  \
    }                                                                                                 \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {                                       \
        if (!enter("put_" #Name)) return E_UNEXPECTED;                                                \
        if (const HRESULT failure = injected_failure("put_" #Name); FAILED(failure)) return failure; \
        Name##_ = value;                                                                              \
        State::get().log("setting\t" + std::to_string(view_) + "\t" #Name "\t" + bool_text(value));   \
        return S_OK;                                                                                  \
    }                                                                                                 \
    BOOL Name##_ = initial;

    NIMBRA_DOUBLE_SETTING(IsScriptEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(IsWebMessageEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(AreDefaultScriptDialogsEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(IsStatusBarEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(AreDevToolsEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(AreDefaultContextMenusEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(AreHostObjectsAllowed, TRUE)
    NIMBRA_DOUBLE_SETTING(IsZoomControlEnabled, TRUE)
    NIMBRA_DOUBLE_SETTING(IsBuiltInErrorPageEnabled, TRUE)
#undef NIMBRA_DOUBLE_SETTING

private:
    unsigned view_;
};

namespace {

// Event arguments: plain values, made for one event and released after it.
class NavigationStartingArgs final : public ICoreWebView2NavigationStartingEventArgs, public Object {
public:
    NavigationStartingArgs(std::string uri, bool redirect, UINT64 id)
        : Object("ICoreWebView2NavigationStartingEventArgs"), uri_(std::move(uri)), redirect_(redirect), id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2NavigationStartingEventArgs*>(this), id,
                     IID_ICoreWebView2NavigationStartingEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        if (!enter("get_Uri")) return E_UNEXPECTED;
        if (uri == nullptr) return E_POINTER;
        *uri = co_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (!enter("get_IsUserInitiated")) return E_UNEXPECTED;
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        if (!enter("get_IsRedirected")) return E_UNEXPECTED;
        *value = redirect_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        if (!enter("get_Cancel")) return E_UNEXPECTED;
        *value = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        if (!enter("put_Cancel")) return E_UNEXPECTED;
        cancel_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        if (!enter("get_NavigationId")) return E_UNEXPECTED;
        *value = id_;
        return S_OK;
    }
    BOOL cancel_ = FALSE;

private:
    std::string uri_;
    bool redirect_;
    UINT64 id_;
};

class ContentLoadingArgs final : public ICoreWebView2ContentLoadingEventArgs, public Object {
public:
    explicit ContentLoadingArgs(UINT64 id) : Object("ICoreWebView2ContentLoadingEventArgs"), id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2ContentLoadingEventArgs*>(this), id,
                     IID_ICoreWebView2ContentLoadingEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
        if (!enter("get_IsErrorPage")) return E_UNEXPECTED;
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        if (!enter("get_NavigationId")) return E_UNEXPECTED;
        *value = id_;
        return S_OK;
    }

private:
    UINT64 id_;
};

class NavigationCompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs, public Object {
public:
    NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id)
        : Object("ICoreWebView2NavigationCompletedEventArgs"), success_(success), status_(status), id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2NavigationCompletedEventArgs*>(this), id,
                     IID_ICoreWebView2NavigationCompletedEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
        if (!enter("get_IsSuccess")) return E_UNEXPECTED;
        *value = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
        if (!enter("get_WebErrorStatus")) return E_UNEXPECTED;
        *value = status_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
        if (!enter("get_NavigationId")) return E_UNEXPECTED;
        *value = id_;
        return S_OK;
    }

private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    UINT64 id_;
};

class WebMessageArgs final : public ICoreWebView2WebMessageReceivedEventArgs, public Object {
public:
    WebMessageArgs(std::string source, std::string text)
        : Object("ICoreWebView2WebMessageReceivedEventArgs"), source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(this), id,
                     IID_ICoreWebView2WebMessageReceivedEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* value) override {
        if (!enter("get_Source")) return E_UNEXPECTED;
        *value = co_text(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        if (!enter("get_WebMessageAsJson")) return E_UNEXPECTED;
        std::string json = "\"";
        for (const char c : text_) {
            if (c == '"' || c == '\\') json += '\\';
            if (c == '\n') {
                json += "\\n";
                continue;
            }
            json += c;
        }
        *value = co_text(json + "\"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!enter("TryGetWebMessageAsString")) return E_UNEXPECTED;
        *value = co_text(text_);
        return S_OK;
    }

private:
    std::string source_;
    std::string text_;
};

class NewWindowArgs final : public ICoreWebView2NewWindowRequestedEventArgs, public Object {
public:
    explicit NewWindowArgs(std::string uri) : Object("ICoreWebView2NewWindowRequestedEventArgs"), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(this), id,
                     IID_ICoreWebView2NewWindowRequestedEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        if (!enter("get_Uri")) return E_UNEXPECTED;
        *uri = co_text(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
        if (!enter("get_NewWindow")) return E_UNEXPECTED;
        *value = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        if (!enter("put_Handled")) return E_UNEXPECTED;
        handled_ = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        if (!enter("get_Handled")) return E_UNEXPECTED;
        *value = handled_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (!enter("get_IsUserInitiated")) return E_UNEXPECTED;
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
    BOOL handled_ = FALSE;

private:
    std::string uri_;
};

class ProcessFailedArgs final : public ICoreWebView2ProcessFailedEventArgs, public Object {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Object("ICoreWebView2ProcessFailedEventArgs"), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2ProcessFailedEventArgs*>(this), id,
                     IID_ICoreWebView2ProcessFailedEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override {
        if (!enter("get_ProcessFailedKind")) return E_UNEXPECTED;
        *value = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

HRESULT add_to(std::vector<std::pair<INT64, IUnknown*>>& list, IUnknown* handler, EventRegistrationToken* token) {
    if (handler == nullptr || token == nullptr) return E_POINTER;
    handler->AddRef();
    token->value = Event<IUnknown>::next_token();
    list.emplace_back(token->value, handler);
    return S_OK;
}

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

void clear(std::vector<std::pair<INT64, IUnknown*>>& list) {
    for (auto& entry : std::exchange(list, {})) entry.second->Release();
}

}  // namespace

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

HRESULT Environment::CreateCoreWebView2Controller(HWND parent,
                                                  ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    if (!enter("CreateCoreWebView2Controller")) return E_UNEXPECTED;
    if (handler == nullptr) return E_POINTER;
    auto& state = State::get();
    state.log("create_controller\t" + std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
    if (browser_ended) return closed_state;
    if (FAILED(state.knobs.controller_call)) return state.knobs.controller_call;
    if (!IsWindow(parent)) return E_INVALIDARG;
    handler->AddRef();
    AddRef();  // until the completion has run
    auto complete = [this, handler, parent] {
        auto& knobs = State::get().knobs;
        if (FAILED(knobs.controller_result)) {
            const HRESULT result = knobs.controller_result;
            if (knobs.controller_failures > 0 && --knobs.controller_failures == 0) knobs.controller_result = S_OK;
            State::get().log("controller_failed\t" + std::to_string(result));
            handler->Invoke(result, nullptr);
        } else {
            auto* controller = new Controller(*this, parent, static_cast<unsigned>(controllers().size()));
            controllers().push_back(controller);
            this->served.push_back(controller);
            State::get().log("controller\t" + std::to_string(controller->index) + "\t" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(parent)));
            handler->Invoke(S_OK, controller);
            controller->Release();  // the handler took its own reference
        }
        handler->Release();
        Release();
    };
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

HRESULT Environment::add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                    EventRegistrationToken* token) {
    if (!enter("add_NewBrowserVersionAvailable")) return E_UNEXPECTED;
    if (token != nullptr) token->value = Event<IUnknown>::next_token();
    return S_OK;
}

// --- Controller -----------------------------------------------------------

Controller::Controller(Environment& made_by, HWND parent_window, unsigned view_index)
    : Object("ICoreWebView2Controller"), environment(&made_by), parent(parent_window), index(view_index) {
    environment->AddRef();
    webview = new WebView(*this, index);
}

HRESULT Controller::QueryInterface(REFIID id, void** object) {
    if (!enter("QueryInterface")) return E_UNEXPECTED;
    if (object != nullptr && IsEqualIID(id, IID_ICoreWebView2Controller2)) {
        *object = static_cast<ICoreWebView2Controller2*>(this);
        AddRef();
        return S_OK;
    }
    return query(static_cast<ICoreWebView2Controller*>(this), id, IID_ICoreWebView2Controller, object);
}

ULONG Controller::Release() {
    const ULONG left = release_reference();
    if (left == 0 && environment != nullptr) {
        // The last reference: what it held goes too (a controller never
        // closed is closed so).
        close_view("released");
        webview->controller = nullptr;
        webview->Release();
        auto& list = environment->served;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        Environment* made_by = std::exchange(environment, nullptr);
        made_by->Release();
    }
    return left;
}

bool Controller::usable(const char* method) {
    if (!enter(method)) return false;
    return !closed;
}

void Controller::close_view(const char* why) {
    if (closed) return;
    closed = true;
    State::get().log(std::string("closed\t") + std::to_string(index) + "\t" + why);
    accelerator_key_pressed_.clear();
    clear(silent_);
    webview->closed();
}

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
    zoom_ = factor;
    return S_OK;
}
HRESULT Controller::add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                          EventRegistrationToken* token) {
    NIMBRA_DOUBLE_CALL("add_ZoomFactorChanged");
    return add_to(silent_, handler, token);
}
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
HRESULT Controller::put_ParentWindow(HWND window) {
    NIMBRA_DOUBLE_CALL("put_ParentWindow");
    parent = window;
    return S_OK;
}
HRESULT Controller::NotifyParentWindowPositionChanged() {
    NIMBRA_DOUBLE_CALL("NotifyParentWindowPositionChanged");
    RECT window{};
    GetWindowRect(parent, &window);
    State::get().log("position_changed\t" + std::to_string(index) + "\t" + std::to_string(window.left) + "," +
                     std::to_string(window.top));
    return S_OK;
}
HRESULT Controller::Close() {
    if (!enter("Close")) return E_UNEXPECTED;
    // Closing twice is allowed; the second does nothing.
    close_view("Close");
    return S_OK;
}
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

HRESULT WebView::QueryInterface(REFIID id, void** object) {
    if (!enter("QueryInterface")) return E_UNEXPECTED;
    return query(static_cast<ICoreWebView2*>(this), id, IID_ICoreWebView2, object);
}

ULONG WebView::Release() {
    const ULONG left = release_reference();
    if (left == 0 && settings_ != nullptr) {
        closed();
        std::exchange(settings_, nullptr)->Release();
    }
    return left;
}

void WebView::log(const std::string& what, const std::vector<std::string>& fields) const {
    std::string line = what + "\t" + std::to_string(index_);
    for (const auto& field : fields) line += "\t" + escape_field(field);
    State::get().log(line);
}

bool WebView::usable(const char* method) {
    if (!enter(method)) return false;
    return controller != nullptr && !controller->closed;
}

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

HRESULT WebView::Navigate(LPCWSTR uri) {
    NIMBRA_DOUBLE_CALL("Navigate");
    const std::string url = utf8(uri);
    log("navigate", {url});
    if (State::get().knobs.auto_load) {
        AddRef();
        later([this, url] {
            if (usable("(load)")) load(url);
            Release();
        });
    }
    return S_OK;
}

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
            if (usable("(load)")) load(source_);
            Release();
        });
    }
    return S_OK;
}

HRESULT WebView::Stop() {
    NIMBRA_DOUBLE_CALL("Stop");
    log("stop");
    return S_OK;
}

#define NIMBRA_DOUBLE_EVENT(Name, Handler, list)                                                 \
    HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) {              \
        NIMBRA_DOUBLE_CALL("add_" #Name);                                                       \
        return list.add(handler, token);                                                        \
    }                                                                                           \
    HRESULT WebView::remove_##Name(EventRegistrationToken token) {                              \
        if (!enter("remove_" #Name)) return E_UNEXPECTED;                                       \
        return list.remove(token);                                                              \
    }
NIMBRA_DOUBLE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler, navigation_starting_)
NIMBRA_DOUBLE_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler, frame_navigation_starting_)
NIMBRA_DOUBLE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler, content_loading_)
NIMBRA_DOUBLE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler, navigation_completed_)
NIMBRA_DOUBLE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler, web_message_received_)
NIMBRA_DOUBLE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler, new_window_requested_)
NIMBRA_DOUBLE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, process_failed_)
#undef NIMBRA_DOUBLE_EVENT

HRESULT WebView::add_silent(IUnknown* handler, EventRegistrationToken* token, const char* method) {
    NIMBRA_DOUBLE_CALL(method);
    return add_to(silent_, handler, token);
}
HRESULT WebView::remove_silent(EventRegistrationToken token, const char* method) {
    if (!enter(method)) return E_UNEXPECTED;
    remove_from(silent_, token);
    return S_OK;
}

#define NIMBRA_DOUBLE_SILENT(Name, Handler)                                          \
    HRESULT WebView::add_##Name(Handler* handler, EventRegistrationToken* token) {  \
        return add_silent(handler, token, "add_" #Name);                            \
    }                                                                               \
    HRESULT WebView::remove_##Name(EventRegistrationToken token) { return remove_silent(token, "remove_" #Name); }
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
    scripts_.push_back({id, utf8(script), false});
    log("script_added", {id, utf8(script)});
    if (handler != nullptr) handler->AddRef();
    AddRef();
    auto complete = [this, id, handler] {
        // A view closed meanwhile completes nothing.
        if (usable("(script completion)")) {
            for (auto& added : scripts_) {
                if (added.id == id) added.ready = true;
            }
            log("script_ready", {id});
            if (handler != nullptr) handler->Invoke(S_OK, wide(id).c_str());
        }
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

void WebView::release_scripts() {
    for (auto& complete : std::exchange(held_scripts_, {})) later(std::move(complete));
}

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
    if (handler != nullptr) {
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
    if (!redirect && !frame) ++navigation_id_;
    auto* args = new NavigationStartingArgs(url, redirect, navigation_id_);
    if (frame) {
        frame_navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                         static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    } else {
        ready_at_start_.clear();
        for (const auto& script : scripts_) {
            if (script.ready) ready_at_start_.push_back(script.id);
        }
        navigation_starting_.raise(static_cast<ICoreWebView2*>(this),
                                   static_cast<ICoreWebView2NavigationStartingEventArgs*>(args));
    }
    const bool cancelled = args->cancel_ != FALSE;
    log(frame ? "frame_starting" : "starting", {url, redirect ? "redirect" : "", cancelled ? "cancelled" : "allowed"});
    args->Release();
    return cancelled;
}

void WebView::commit(const std::string& url) {
    source_ = url;
    ++documents_;
    std::string ready;
    for (const auto& id : ready_at_start_) ready += (ready.empty() ? "" : ",") + id;
    // The document as it is created, with the scripts that run in it.
    log("document", {std::to_string(documents_), url, ready});
    auto* args = new ContentLoadingArgs(navigation_id_);
    content_loading_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ContentLoadingEventArgs*>(args));
    args->Release();
}

void WebView::complete(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    log("completed", {success ? "1" : "0", std::to_string(static_cast<int>(status))});
    auto* args = new NavigationCompletedArgs(success, status, navigation_id_);
    navigation_completed_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args));
    args->Release();
}

void WebView::load(const std::string& url) {
    AddRef();  // the program may close the view from its handlers
    if (starting(url, false, false)) {
        if (usable("(load)")) complete(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    } else if (usable("(load)")) {
        commit(url);
        if (usable("(load)")) complete(true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    }
    Release();
}

void WebView::message(const std::string& source, const std::string& text) {
    log("message", {source, text});
    auto* args = new WebMessageArgs(source, text);
    web_message_received_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args));
    args->Release();
}

bool WebView::new_window(const std::string& url) {
    auto* args = new NewWindowArgs(url);
    new_window_requested_.raise(static_cast<ICoreWebView2*>(this),
                                static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args));
    const bool handled = args->handled_ != FALSE;
    log("new_window", {url, handled ? "handled" : "opened"});
    args->Release();
    return handled;
}

void WebView::process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    log("process_failed", {std::to_string(static_cast<int>(kind))});
    auto* args = new ProcessFailedArgs(kind);
    AddRef();
    process_failed_.raise(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args));
    args->Release();
    Release();
}

void WebView::closed() {
    navigation_starting_.clear();
    frame_navigation_starting_.clear();
    content_loading_.clear();
    navigation_completed_.clear();
    web_message_received_.clear();
    new_window_requested_.clear();
    process_failed_.clear();
    clear(silent_);
    // Completions still to come are dropped with their handlers.
    for (auto& complete : std::exchange(held_scripts_, {})) complete();
}

#pragma GCC diagnostic pop

}  // namespace nimbra::tests::webview2_double
