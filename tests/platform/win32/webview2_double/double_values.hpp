/*
 * Small COM objects that carry values to the program and its decisions back. Whoever raises an
 * event builds an argument object, passes it to the handlers and can then read what they left in
 * public members such as cancel_ or handled_. The implemented getters and setters start with
 * enter(), and a call after the last Release gets E_UNEXPECTED. The final Release only brings the
 * count to zero and deletes nothing, so the object can still be asked about a late call. Strings
 * go out through co_text(), and the caller frees them with CoTaskMemFree.
 */
#pragma once
// The double's plain objects: the settings of a view and the arguments of
// each event it raises, each a value made for its use and counted like
// every object of the double.

#include <windows.h>

#include <WebView2.h>

#include <string>
#include <utility>

#include "double_state.hpp"

namespace nimbra::tests::webview2_double {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// After Close, or once the browser process ended, the objects answer so.
inline const HRESULT closed_state = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The QueryInterface shared by the classes here: it knows the object's own interface and IUnknown,
// nothing else, so a program asking for a newer version of the interface gets E_NOINTERFACE and
// must do without. Callers cast `this` to the interface first, because a void* is not adjusted
// later: it must hold the address of the interface base, not of Object.
template <class Interface>
HRESULT query(Interface* self, REFIID asked, REFIID own, void** object) {
    // Checked first, since both outcomes below write through the pointer.
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(asked, own) || IsEqualIID(asked, IID_IUnknown)) {
        *object = self;
        // The pointer handed out counts as a new reference, which the caller must release.
        self->AddRef();
        return S_OK;
    }
    *object = nullptr;
    // The out pointer was set to null before this, as COM asks, so a caller that ignores the
    // result does not use a stale one.
    return E_NOINTERFACE;
}

// Any value but zero gives "1": a BOOL of 2 is stored as 2 by a setting but logged as "1".
inline std::string bool_text(BOOL value) { return value ? "1" : "0"; }

// The settings, each property remembered and logged as it is set.
class Settings final : public ICoreWebView2Settings, public Object {
public:
    // The view number is the second field of each "setting" line, so a test can tell the settings
    // of several views apart.
    explicit Settings(unsigned view) : Object("ICoreWebView2Settings"), view_(view) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        // A call after the last Release ends here, and the out pointer is left unwritten.
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2Settings*>(this), id, IID_ICoreWebView2Settings, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    // Does not delete at zero: the object stays registered in State, whose report() still reads
    // it.
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }

// Makes the getter, the setter and the stored value of one property. In the setter the injected
// failure comes before the store and the log, so a call set to fail changes nothing and leaves no
// line. A successful put_IsScriptEnabled(FALSE) on view 3 logs "setting", 3, "IsScriptEnabled" and
// 0, separated by tabs. The name and the flag hold no tab or percent sign, so they need no
// escaping.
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

    // All start as TRUE, so a "setting" line with 0 means the program turned the property off
    // itself. The macro ends with the field's semicolon, which is why these lines have none.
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
    // Used for logging only; the settings hold no pointer to their view.
    unsigned view_;
};

// Event arguments: plain values, made for one event and released after it.
class NavigationStartingArgs final : public ICoreWebView2NavigationStartingEventArgs, public Object {
public:
    // The id given here is the navigation's, kept in this class's own id_. It hides nothing that
    // Object::id() returns: that is still the object's number in State.
    NavigationStartingArgs(std::string uri, bool redirect, UINT64 id)
        : Object("ICoreWebView2NavigationStartingEventArgs"), uri_(std::move(uri)), redirect_(redirect), id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        // Only the first version of the arguments is offered.
        return query(static_cast<ICoreWebView2NavigationStartingEventArgs*>(this), id,
                     IID_ICoreWebView2NavigationStartingEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        if (!enter("get_Uri")) return E_UNEXPECTED;
        // Checked before co_text() allocates, so a bad call leaves no string behind.
        if (uri == nullptr) return E_POINTER;
        *uri = co_text(uri_);
        return S_OK;
    }
    // A navigation is reported as started by the program or the page, never by the user, whatever
    // the test plays.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (!enter("get_IsUserInitiated")) return E_UNEXPECTED;
        *value = FALSE;
        return S_OK;
    }
    // Tells a redirect from a first request: the test passes the flag for each NavigationStarting,
    // so a redirect to another address can be played and cancelled on its own.
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
        if (!enter("get_IsRedirected")) return E_UNEXPECTED;
        *value = redirect_ ? TRUE : FALSE;
        return S_OK;
    }
    // There are no headers to show, and the out pointer is not written.
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
    // Shows a later handler what an earlier one of the same event decided.
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        if (!enter("get_Cancel")) return E_UNEXPECTED;
        *value = cancel_;
        return S_OK;
    }
    // Only records the decision. Handlers share one argument object, so the last to write wins: a
    // TRUE followed by another handler's FALSE leaves the navigation allowed.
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
    // Public so that the code that raised the event can read it once the handlers have returned;
    // FALSE, the start value, lets the navigation go on.
    BOOL cancel_ = FALSE;

private:
    std::string uri_;
    bool redirect_;
    UINT64 id_;
};

// Says that a new document took the place of the old one, and for which navigation; it carries no
// decision back.
class ContentLoadingArgs final : public ICoreWebView2ContentLoadingEventArgs, public Object {
public:
    // Pass the id that the NavigationStarting of the same load had, or the program cannot match
    // the two.
    explicit ContentLoadingArgs(UINT64 id) : Object("ICoreWebView2ContentLoadingEventArgs"), id_(id) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2ContentLoadingEventArgs*>(this), id,
                     IID_ICoreWebView2ContentLoadingEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override { return release_reference(); }
    // Always FALSE: even a load that ends in failure is not shown as the browser's error page.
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

// The end of a load, good or bad.
class NavigationCompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs, public Object {
public:
    // Success and status are stored as given and not checked against each other; the caller must
    // not pair true with an error status.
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
    // The same number as in the load's earlier events, so a program can ignore the completion of a
    // navigation it has since replaced.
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

// A message from the page, as text. The double plays string messages only, so both forms can be
// read from the one text_.
class WebMessageArgs final : public ICoreWebView2WebMessageReceivedEventArgs, public Object {
public:
    // The source is whatever the caller names as the sender; nothing here ties it to the address
    // the view shows.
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
    // Wraps the text as a JSON string, even if the text is JSON itself: {"a":1} is handed out as
    // "{\"a\":1}", which is what a page gets when it posts a string and not an object.
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* value) override {
        if (!enter("get_WebMessageAsJson")) return E_UNEXPECTED;
        std::string json = "\"";
        for (const char c : text_) {
            // The backslash goes in front and the character itself follows below: say "hi" becomes
            // "say \"hi\"". Going byte by byte is right for UTF-8, since the bytes of a longer
            // character never equal these ASCII ones.
            if (c == '"' || c == '\\') json += '\\';
            // A raw line break is not allowed inside a JSON string, so it is replaced by two
            // characters; the continue keeps the break itself out.
            if (c == '\n') {
                json += "\\n";
                continue;
            }
            json += c;
        }
        *value = co_text(json + "\"");
        return S_OK;
    }
    // Succeeds for every message, because each one is a string, and gives the text without quotes
    // or escapes.
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* value) override {
        if (!enter("TryGetWebMessageAsString")) return E_UNEXPECTED;
        *value = co_text(text_);
        return S_OK;
    }

private:
    std::string source_;
    std::string text_;
};

// A page's wish to open a window. The answer is in handled_ and new_window_set_, which the raising
// code can read after the handlers ran.
class NewWindowArgs final : public ICoreWebView2NewWindowRequestedEventArgs, public Object {
public:
    NewWindowArgs(std::string uri, bool user_initiated)
        : Object("ICoreWebView2NewWindowRequestedEventArgs"), uri_(std::move(uri)), user_initiated_(user_initiated) {}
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
    // Recorded only: the double opens no window.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        if (!enter("put_NewWindow")) return E_UNEXPECTED;
        // Remembers only whether a window was given and takes no reference to it; a later call
        // with null sets the flag back to false.
        new_window_set_ = window != nullptr;
        return S_OK;
    }
    // Answers null even after put_NewWindow, as the pointer itself is not kept.
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** value) override {
        if (!enter("get_NewWindow")) return E_UNEXPECTED;
        *value = nullptr;
        return S_OK;
    }
    // As with put_Cancel, the last handler to write decides.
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
    // Set by the test, so a program's rule for windows opened without a click can be tried both
    // ways.
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
        if (!enter("get_IsUserInitiated")) return E_UNEXPECTED;
        *value = user_initiated_ ? TRUE : FALSE;
        return S_OK;
    }
    // Without a deferral the handler must decide before it returns; a decision made later comes
    // after the event was answered.
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures**) override { return E_NOTIMPL; }
    // FALSE until a handler says otherwise, so an event nobody handles counts as not handled.
    BOOL handled_ = FALSE;
    bool new_window_set_ = false;

private:
    std::string uri_;
    bool user_initiated_;
};

// Tells which process failed; the program decides from it whether the view can go on or must be
// made anew.
class ProcessFailedArgs final : public ICoreWebView2ProcessFailedEventArgs, public Object {
public:
    // Sets this class's own kind_, which is separate from the one in Object: kind() still returns
    // the interface name used in the report.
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

#pragma GCC diagnostic pop

}  // namespace nimbra::tests::webview2_double
