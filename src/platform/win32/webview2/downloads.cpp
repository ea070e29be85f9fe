/*
 * Steers the downloads of watched views to free file names, follows them until they complete or
 * break off, and hands the outcome to the notice. watch registers the handler that leads to
 * starting, which picks folder and name and adds an entry to running_; state_changed finds that
 * entry by its operation and takes it out through end. running_ is thus both the list of handlers
 * to unregister and the set of names in use that taken reads. The handlers hold the object weakly,
 * so a shared_ptr must own it before watch is called.
 */
#include "platform/win32/webview2/downloads.hpp"

#include <algorithm>

#include "platform/download_names.hpp"
#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32::webview2 {
namespace {

// Takes over a string the runtime allocated: the text is copied and the original freed, so the
// caller must not touch the pointer again. Null gives an empty string, and CoTaskMemFree accepts
// null.
std::wstring take_wide(LPWSTR text) {
    std::wstring wide = text != nullptr ? std::wstring(text) : std::wstring();
    CoTaskMemFree(text);
    return wide;
}

// Whole paths are compared, as they are written: "D:\in\Report.pdf" equals "D:\in\report.pdf", but
// two different spellings of one folder do not match.
bool same_file_name(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Windows' file names do not tell case apart.
    return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// The runtime starts these again by itself (the SDK says so): not an end.
bool resumes_by_itself(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    return reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH ||
           reason == COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT;
}

using StartingHandler =
    Handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;
using StateHandler = Handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*, IUnknown*>;

}  // namespace

// Reasons that need the same words share a return. A value without a case, such as the NONE that
// state_changed starts from and keeps when the reason cannot be read, gives "it was interrupted".
std::string interruption_reason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason) {
    switch (reason) {
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE: return "the disk is full";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED: return "the folder cannot be written to";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG: return "the file's name is too long";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE: return "the file is too large for the disk";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_MALICIOUS: return "Windows found a virus in it";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_BLOCKED_BY_POLICY: return "a policy of this computer blocks it";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_SECURITY_CHECK_FAILED:
            return "it could not be checked for viruses";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TRANSIENT_ERROR:
        // From state_changed this reason and the next arrive here just when the operation cannot
        // resume; otherwise it returns before asking for words.
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH: return "the file could not be written";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_TIMEOUT: return "the network did not answer in time";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_DISCONNECTED: return "the connection was lost";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_SERVER_DOWN: return "the server cannot be reached";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_INVALID_REQUEST: return "its address is not allowed";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CERTIFICATE_PROBLEM:
            return "the server's certificate is not trusted";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNAUTHORIZED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FORBIDDEN: return "the server refused it";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_FAILED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_BAD_CONTENT:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_UNEXPECTED_RESPONSE:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CONTENT_LENGTH_MISMATCH:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_CROSS_ORIGIN_REDIRECT: return "the server did not send it whole";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED: return "it was cancelled";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED: return "it was paused";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_SHUTDOWN: return "its window closed before it ended";
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_DOWNLOAD_PROCESS_CRASHED: return "the web engine stopped";
        default: return "it was interrupted";
    }
}

// Downloads still under way lose their handlers here; the entries then release their operations as
// the vector goes.
Downloads::~Downloads() {
    for (auto& running : running_) running.operation->remove_StateChanged(running.token);
}

void Downloads::watch(ICoreWebView2* webview) {
    ComPointer<ICoreWebView2_4> webview4;
    if (FAILED(webview->QueryInterface(IID_ICoreWebView2_4, reinterpret_cast<void**>(webview4.put()))) || !webview4)
        return;
    // A strong pointer in the handler would keep this object alive for as long as the view keeps
    // the handler.
    const std::weak_ptr<Downloads> weak = weak_from_this();
    auto* handler = new StartingHandler(IID_ICoreWebView2DownloadStartingEventHandler,
                                        [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
                                            // The locked pointer also keeps the object alive until
                                            // starting returns.
                                            if (const auto self = weak.lock()) self->starting(args);
                                            return S_OK;
                                        });
    // Goes with the view: the runtime drops its handlers when it closes.
    EventRegistrationToken token{};
    webview4->add_DownloadStarting(handler, &token);
    // Drops the reference the handler was created with. If the registration failed, it was the
    // last one and the handler is deleted here.
    handler->Release();
}

bool Downloads::taken(const std::filesystem::path& path) const {
    // The running downloads come first because their files need not be on the disk yet under the
    // final name.
    for (const auto& running : running_)
        if (same_file_name(running.file, path)) return true;
    // A folder has attributes too, so a folder called "report.pdf" also makes that name taken.
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // Must be read straight after the failed call, before another Windows call can overwrite it.
    // Both codes below mean the name is free, even when the folder itself does not exist yet.
    const DWORD error = GetLastError();
    // Anything but "not there" (a name Windows refuses, a folder it cannot
    // read) is no name to write to.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

void Downloads::starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPointer<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return;
    LPWSTR suggested_text = nullptr;
    args->get_ResultFilePath(&suggested_text);
    const std::filesystem::path suggested(take_wide(suggested_text));
    // Just the last part of the suggested path counts for the name: "D:\in\report.pdf" passes
    // "report.pdf" on, and its folder matters only for the fallback below.
    const std::string name = safe_download_name(path_to_utf8(suggested.filename()));
    std::optional<std::filesystem::path> folder = settings_.folder ? settings_.folder() : std::nullopt;
    // A relative suggestion has no folder to rely on, so it leaves the folder unset and the
    // download is cancelled below.
    if (!folder && suggested.is_absolute()) folder = suggested.parent_path();
    // The notice tells of it, not the runtime's flyout.
    args->put_Handled(TRUE);
    if (!folder) {
        args->put_Cancel(TRUE);
        notice_.show_failed(name, "there is no Downloads folder");
        return;
    }
    // taken sees the entries of running_ as well as the disk, so of two downloads of "report.pdf"
    // started together the second finds the first one's name in use.
    const auto file = free_download_path(*folder, name, [this](const std::filesystem::path& path) { return taken(path); });
    if (FAILED(args->put_ResultFilePath(file.c_str()))) {
        // Where the runtime would put it might be over another file.
        args->put_Cancel(TRUE);
        notice_.show_failed(name, "it could not be saved in " + path_to_utf8(*folder));
        return;
    }
    const std::weak_ptr<Downloads> weak = weak_from_this();
    auto* handler = new StateHandler(IID_ICoreWebView2StateChangedEventHandler,
                                     [weak](ICoreWebView2DownloadOperation* sender, IUnknown*) -> HRESULT {
                                         if (const auto self = weak.lock()) self->state_changed(sender);
                                         return S_OK;
                                     });
    // Copying the operation takes a reference of its own, which keeps it alive until end or the
    // destructor.
    Running running{operation, {}, file};
    // The token is written into the local entry, so this has to come before the entry is moved
    // into running_.
    const HRESULT added = operation->add_StateChanged(handler, &running.token);
    handler->Release();
    // An entry goes in just when its handler is registered, since that handler is what later takes
    // it out and frees the name.
    if (SUCCEEDED(added)) running_.push_back(std::move(running));
}

void Downloads::state_changed(ICoreWebView2DownloadOperation* operation) {
    const auto running = std::find_if(running_.begin(), running_.end(),
                                      [operation](const Running& each) { return each.operation.get() == operation; });
    // No entry means the download has already ended or was not tracked; there is nothing to tell.
    if (running == running_.end()) return;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (FAILED(operation->get_State(&state))) return;
    if (state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED) {
        // Where the runtime says it wrote it.
        LPWSTR written = nullptr;
        // A copy, both as the fallback when the runtime gives no path and because end erases the
        // entry that running points to.
        std::filesystem::path file = running->file;
        if (SUCCEEDED(operation->get_ResultFilePath(&written)) && written != nullptr) {
            file = take_wide(written);
        } else {
            CoTaskMemFree(written);
        }
        // running is invalid from here on; the notice gets the local copy.
        end(running);
        notice_.show_saved(file);
        return;
    }
    // A download in progress keeps its entry and waits for the next change.
    if (state != COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED) return;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    operation->get_InterruptReason(&reason);
    BOOL can_resume = FALSE;
    operation->get_CanResume(&can_resume);
    // Both must hold. SERVER_NO_RANGE with can_resume set leaves the entry and its handler in
    // place for later changes; without it the download ends with "the server did not send it
    // whole". NETWORK_TIMEOUT ends it even when it could resume.
    if (resumes_by_itself(reason) && can_resume) return;
    // Read before end, which destroys the entry.
    const std::string name = path_to_utf8(running->file.filename());
    end(running);
    notice_.show_failed(name, interruption_reason(reason));
}

// Unregisters first, as the token and the operation are in the entry that erase destroys. Callers
// must not use their iterator afterwards.
void Downloads::end(std::vector<Running>::iterator running) {
    running->operation->remove_StateChanged(running->token);
    running_.erase(running);
}

}  // namespace nimbra::platform::win32::webview2
