#pragma once
// The double's later web view interfaces (ICoreWebView2_2 to _4), of which
// it plays downloads: DownloadStarting with the path the runtime would
// suggest, then the download's state changes, as the test says. As
// WebView2.idl has it: the host may set the result path, hide the default
// dialog (Handled) or cancel; a download that completes is written to its
// result path, over a file that is there (the runtime overwrites); a
// cancelled one ends interrupted, USER_CANCELED. The rest of these
// interfaces answers E_NOTIMPL.
//
// Commands (double_control.cpp):
//   download <view> <uri> <suggested path> <content>  -> the download's id
//   download_state <view> <id> completed
//   download_state <view> <id> interrupted <COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>
// Log lines:
//   download_starting <view> <id> <suggested path> <result path> <handled 0|1> <cancel 0|1>
//   download_state <view> <id> <completed|interrupted> <result path> <reason>

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbra::tests::webview2_double {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class WebView;
struct ViewDownloads;

// The part of the double's web view past ICoreWebView2; the web view itself
// (double_objects.hpp) is the rest.
class WebViewLater : public ICoreWebView2_4 {
public:
    WebViewLater();
    ~WebViewLater();
    WebViewLater(const WebViewLater&) = delete;
    WebViewLater& operator=(const WebViewLater&) = delete;

    HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*,
                                                              EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                   EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                                COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;

    // QueryInterface for ICoreWebView2_2 to _4; E_NOINTERFACE for others.
    HRESULT query_later(REFIID id, void** object);
    // The view closed: its handlers go, downloads under way end (the
    // runtime's USER_SHUTDOWN), the double lets go of them.
    void close_downloads();
    // A download command, or nothing when `fields` is none.
    std::optional<std::string> download_command(const std::vector<std::string>& fields);

private:
    WebView& self();
    std::unique_ptr<ViewDownloads> downloads_;
};

#pragma GCC diagnostic pop

}  // namespace nimbra::tests::webview2_double
