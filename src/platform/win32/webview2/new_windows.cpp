/*
 * Turns a new-window event into a refusal and a plain record of what was asked.
 */
#include "platform/win32/webview2/new_windows.hpp"

#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32::webview2 {

NewWindowRequest refuse_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a new view set: no window opens.
    args->put_Handled(TRUE);
    NewWindowRequest request;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_Uri(&uri)) && uri != nullptr) request.url = to_utf8(uri);
    // to_utf8 has made its own text by now; a failed read leaves uri null, which is harmless to
    // free.
    CoTaskMemFree(uri);
    BOOL gesture = FALSE;
    request.user_gesture = SUCCEEDED(args->get_IsUserInitiated(&gesture)) && gesture != FALSE;
    return request;
}

}  // namespace nimbra::platform::win32::webview2
