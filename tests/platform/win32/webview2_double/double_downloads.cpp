/*
 * Plays a web view's downloads as the test directs: the download command raises DownloadStarting,
 * where the program's handlers may change the path or cancel, and download_state later ends the
 * download and raises StateChanged. A DownloadOperation stays in its view's running list until the
 * view closes, so that the test can name it by number. The program's choices are gathered in
 * DownloadStartingArgs and copied over once the handlers have returned. A download leaves the
 * in-progress state once and does not come back to it. Handlers run inside the raise and may close
 * the view or drop references, so references are taken around it.
 */
#include "double_downloads.hpp"

#include <filesystem>
#include <system_error>

#include "double_objects.hpp"
#include "double_values.hpp"

namespace nimbra::tests::webview2_double {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace {

// One download as the program sees it. Its content is known in full from the start, so no progress
// is played, and pausing, resuming and cancelling through this interface are not offered. The
// fields are public because the view's code below drives them directly.
class DownloadOperation final : public ICoreWebView2DownloadOperation, public Object {
public:
    DownloadOperation(unsigned made_number, std::string uri, std::wstring suggested, std::string received)
        : Object("ICoreWebView2DownloadOperation"),
          number(made_number),
          uri_(std::move(uri)),
          path(std::move(suggested)),
          content(std::move(received)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2DownloadOperation*>(this), id, IID_ICoreWebView2DownloadOperation,
                     object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    // Handlers the program did not remove are dropped along with the last reference.
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = release_reference();
        if (left == 0) state_changed.clear();
        return left;
    }
    HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                                       EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                                          EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                               EventRegistrationToken* token) override {
        if (!enter("add_StateChanged")) return E_UNEXPECTED;
        return state_changed.add(handler, token);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        if (!enter("remove_StateChanged")) return E_UNEXPECTED;
        return state_changed.remove(token);
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override {
        if (!enter("get_Uri")) return E_UNEXPECTED;
        if (value == nullptr) return E_POINTER;
        *value = co_text(uri_);
        return S_OK;
    }
    // The disposition and the MIME type below are fixed; they do not depend on the address or the
    // content.
    HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* value) override {
        if (!enter("get_ContentDisposition")) return E_UNEXPECTED;
        if (value == nullptr) return E_POINTER;
        *value = co_text("attachment");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override {
        if (!enter("get_MimeType")) return E_UNEXPECTED;
        if (value == nullptr) return E_POINTER;
        *value = co_text("application/octet-stream");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
        if (!enter("get_TotalBytesToReceive")) return E_UNEXPECTED;
        *value = static_cast<INT64>(content.size());
        return S_OK;
    }
    // Jumps from nothing to everything: for the content "hello" the total is 5 throughout, while
    // this gives 0 until the download completes and 5 from then on. An interrupted download stays
    // at 0.
    HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
        if (!enter("get_BytesReceived")) return E_UNEXPECTED;
        *value = state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ? static_cast<INT64>(content.size()) : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* value) override {
        if (!enter("get_EstimatedEndTime")) return E_UNEXPECTED;
        *value = co_text("");
        return S_OK;
    }
    // During DownloadStarting this is still the suggested path, even after a handler has set
    // another on the args; the new one arrives when the handlers have returned.
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
        if (!enter("get_ResultFilePath")) return E_UNEXPECTED;
        if (value == nullptr) return E_POINTER;
        *value = co_text(utf8(path.c_str()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
        if (!enter("get_State")) return E_UNEXPECTED;
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
        if (!enter("get_InterruptReason")) return E_UNEXPECTED;
        *value = reason;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Cancel() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* value) override {
        if (!enter("get_CanResume")) return E_UNEXPECTED;
        *value = FALSE;
        return S_OK;
    }

    // Comes from next_download and is what the test's commands and the log lines call the
    // download.
    unsigned number;
    std::string uri_;
    // Starts as the suggested path, is replaced by the args' path after DownloadStarting, and is
    // where write_download puts the content.
    std::wstring path;
    std::string content;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    // Stays at NONE unless the download is interrupted.
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    Event<ICoreWebView2StateChangedEventHandler> state_changed;
};

// Carries the program's answer to DownloadStarting. download_command reads path, cancel and
// handled as soon as the raise returns, and there is no deferral, so a handler has to decide
// before it returns; what it sets on a kept reference afterwards changes nothing.
class DownloadStartingArgs final : public ICoreWebView2DownloadStartingEventArgs, public Object {
public:
    DownloadStartingArgs(DownloadOperation* operation, std::wstring suggested)
        : Object("ICoreWebView2DownloadStartingEventArgs"), path(std::move(suggested)), operation_(operation) {
        // Keeps the download alive as long as the args, even if a handler closes the view and the
        // running list lets go of it.
        operation_->AddRef();
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (!enter("QueryInterface")) return E_UNEXPECTED;
        return query(static_cast<ICoreWebView2DownloadStartingEventArgs*>(this), id,
                     IID_ICoreWebView2DownloadStartingEventArgs, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return add_reference(); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = release_reference();
        // The pointer is cleared before the release, so the reference taken in the constructor is
        // given back once.
        if (left == 0 && operation_ != nullptr) std::exchange(operation_, nullptr)->Release();
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** value) override {
        if (!enter("get_DownloadOperation")) return E_UNEXPECTED;
        if (value == nullptr) return E_POINTER;
        *value = operation_;
        // The caller gets a reference of its own and has to release it.
        operation_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        if (!enter("get_Cancel")) return E_UNEXPECTED;
        *value = cancel;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        if (!enter("put_Cancel")) return E_UNEXPECTED;
        cancel = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
        if (!enter("get_ResultFilePath")) return E_UNEXPECTED;
        if (value == nullptr) return E_POINTER;
        *value = co_text(utf8(path.c_str()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        if (!enter("put_ResultFilePath")) return E_UNEXPECTED;
        // Lets the test have the runtime refuse a path: after "fail put_ResultFilePath 0x80004005"
        // the call returns that code and the path stays as it was.
        if (const HRESULT failure = injected_failure("put_ResultFilePath"); FAILED(failure)) return failure;
        if (value == nullptr) return E_POINTER;
        // The SDK asks for an absolute path with the file's name.
        if (!std::filesystem::path(value).is_absolute()) State::get().breach("ResultFilePath set to " + utf8(value));
        // A path that is not absolute goes into the report as a breach but is taken all the same,
        // so the download goes on with what the program asked for.
        path = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        if (!enter("get_Handled")) return E_UNEXPECTED;
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        if (!enter("put_Handled")) return E_UNEXPECTED;
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

    std::wstring path;
    BOOL cancel = FALSE;
    BOOL handled = FALSE;

private:
    DownloadOperation* operation_;
};

// Writes what the download received where it was told to, as the runtime
// does: over a file that is there, the folder made if it is missing.
bool write_download(const DownloadOperation& operation) {
    const std::filesystem::path file(operation.path);
    std::error_code ignored;
    // The error is ignored because opening the file comes next: if the folder could not be made,
    // that fails and gives the result that counts.
    std::filesystem::create_directories(file.parent_path(), ignored);
    // CREATE_ALWAYS empties a file that is already there, so no tail of longer old content is left
    // behind.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(handle, operation.content.data(), static_cast<DWORD>(operation.content.size()), &written, nullptr);
    CloseHandle(handle);
    return wrote != FALSE;
}

// One count for the whole process, starting at 1: if view 0 has download 1, the next one in view 1
// is download 2. The reset command does not start it again, so log lines stay distinct.
unsigned next_download() {
    static unsigned number = 0;
    return ++number;
}

}  // namespace

// Defined here so that the header can do with a declaration and need not know about events or
// operations.
struct ViewDownloads {
    Event<ICoreWebView2DownloadStartingEventHandler> starting;
    // Downloads that have ended stay in the list until the view closes, which is how
    // download_state can tell one that ended from one it does not know.
    std::vector<DownloadOperation*> running;  // each holds the double's reference
};

// The constructor and destructor are written here because unique_ptr needs the full ViewDownloads
// to delete it, and the header has just its name.
WebViewLater::WebViewLater() : downloads_(std::make_unique<ViewDownloads>()) {}
WebViewLater::~WebViewLater() = default;

// Valid because this class serves as a base of WebView. It must not be used from the constructor
// or destructor here, when the WebView part does not exist.
WebView& WebViewLater::self() { return static_cast<WebView&>(*this); }

// The three interfaces derive from one another, so a single ICoreWebView2_4 pointer serves for all
// of them. The reference is counted on the web view, which owns the count for both parts.
HRESULT WebViewLater::query_later(REFIID id, void** object) {
    if (object == nullptr) return E_POINTER;
    if (!IsEqualIID(id, IID_ICoreWebView2_2) && !IsEqualIID(id, IID_ICoreWebView2_3) &&
        !IsEqualIID(id, IID_ICoreWebView2_4))
        return E_NOINTERFACE;
    *object = static_cast<ICoreWebView2_4*>(this);
    self().AddRef();
    return S_OK;
}

HRESULT WebViewLater::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                           EventRegistrationToken* token) {
    // A closed view answers closed_state before an injected failure is looked at, so a fail
    // command does not hide a call made too late.
    if (!self().usable("add_DownloadStarting")) return closed_state;
    if (const HRESULT failure = Object::injected_failure("add_DownloadStarting"); FAILED(failure)) return failure;
    return downloads_->starting.add(handler, token);
}

HRESULT WebViewLater::remove_DownloadStarting(EventRegistrationToken token) {
    if (!self().usable("remove_DownloadStarting")) return closed_state;
    return downloads_->starting.remove(token);
}

// Ends downloads quietly: StateChanged is not raised, and a program that kept an operation finds
// the new state when it asks. Those that had already ended keep their state and reason. The list
// is emptied before the references go, so nothing reached from a release finds a half-released
// list.
void WebViewLater::close_downloads() {
    downloads_->starting.clear();
    for (DownloadOperation* operation : std::exchange(downloads_->running, {})) {
        if (operation->state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) {
            operation->state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
            operation->reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN;
        }
        operation->Release();
    }
}

// Expects an open view, which command() has checked. A verb that is not about downloads gives
// nullopt, so that the caller tries its other verbs.
std::optional<std::string> WebViewLater::download_command(const std::vector<std::string>& fields) {
    auto field = [&](std::size_t at) { return at < fields.size() ? fields[at] : std::string(); };
    const std::string view = std::to_string(self().index());
    // Holds copies, not references to locals, because the cancelled case below runs it after this
    // function has returned. The line is logged before the handlers run, so it stands ahead of
    // whatever they cause.
    auto raise_state = [this, view](DownloadOperation* operation) {
        State::get().log("download_state\t" + view + "\t" + std::to_string(operation->number) + "\t" +
                         (operation->state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED ? "completed" : "interrupted") +
                         "\t" + escape_field(utf8(operation->path.c_str())) + "\t" +
                         std::to_string(static_cast<int>(operation->reason)));
        // A handler may close the view, which gives up the list's reference; this one keeps the
        // operation until the raise is over.
        operation->AddRef();
        operation->state_changed.raise(static_cast<ICoreWebView2DownloadOperation*>(operation),
                                       static_cast<IUnknown*>(nullptr));
        operation->Release();
    };
    if (fields[0] == "download") {
        auto* operation = new DownloadOperation(next_download(), field(2), wide(field(3)), field(4));
        // The list takes over the reference the operation was made with; close_downloads gives it
        // back.
        downloads_->running.push_back(operation);
        auto* args = new DownloadStartingArgs(operation, operation->path);
        // Holds the view while the handlers run, as they may drop the program's last reference to
        // it.
        self().AddRef();
        downloads_->starting.raise(static_cast<ICoreWebView2*>(this),
                                   static_cast<ICoreWebView2DownloadStartingEventArgs*>(args));
        // With several handlers, the last path set is the one that counts. The args must still be
        // alive here and in the log line below.
        operation->path = args->path;
        const bool cancelled = args->cancel != FALSE;
        State::get().log("download_starting\t" + view + "\t" + std::to_string(operation->number) + "\t" +
                         escape_field(field(3)) + "\t" + escape_field(utf8(args->path.c_str())) + "\t" +
                         bool_text(args->handled) + "\t" + bool_text(args->cancel));
        args->Release();
        if (cancelled) {
            // The state changes at once, so a download_state command sent next is told that the
            // download ended, but the event comes on a later turn, once DownloadStarting is over.
            // A StateChanged handler added during DownloadStarting therefore hears of it.
            operation->state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
            operation->reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED;
            // For the queued work: the view may close before its turn and let go of the list's
            // reference.
            operation->AddRef();
            later([this, operation, raise_state] {
                // If the view has closed meanwhile, no event is raised, but the reference still
                // has to be given back.
                if (self().usable("(download cancelled)")) raise_state(operation);
                operation->Release();
            });
        }
        self().Release();
        return std::to_string(operation->number);
    }
    if (fields[0] == "download_state") {
        const auto number = static_cast<unsigned>(std::stoul(field(2)));
        DownloadOperation* operation = nullptr;
        // Looks in this view alone, so the number of another view's download is answered as
        // unknown.
        for (DownloadOperation* each : downloads_->running)
            if (each->number == number) operation = each;
        if (operation == nullptr) return "error no download " + field(2);
        if (operation->state != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return "error download " + field(2) + " ended";
        if (field(3) == "completed") {
            // Written before the state changes: if the file cannot be written, the download stays
            // in progress, no event is raised and the test may end it another way. When
            // StateChanged does say completed, the file is there to be read.
            if (!write_download(*operation)) return "error cannot write " + utf8(operation->path.c_str());
            operation->state = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        } else if (field(3) == "interrupted") {
            operation->state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
            operation->reason = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(std::stoi(field(4)));
        } else {
            return "error unknown download state " + field(3);
        }
        // State and reason are both final by now, so a handler that asks the operation reads the
        // outcome it is being told of.
        raise_state(operation);
        return "ok";
    }
    return std::nullopt;
}

#pragma GCC diagnostic pop

}  // namespace nimbra::tests::webview2_double
