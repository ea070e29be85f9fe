#pragma once
// The WebView2 engine: each web view is a WebView2 controller in its window,
// all made from one browser environment (one browser process for the
// program), which is created with the first view.
//
// WebView2 creates environments and controllers asynchronously, on the main
// thread's message loop; what a view is asked before its controller exists
// is done once it does. Its events arrive on the main thread too.
//
// The WebView2 Runtime does not run under Wine: the tests run this engine
// against a double of the runtime written from the SDK's IDL
// (tests/platform/win32/webview2_double, docs/windows-build.md).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/win32/shell/web_engine.hpp"
#include "platform/win32/webview2/downloads.hpp"
#include "platform/win32/webview2/runtime.hpp"

namespace nimbra::platform::win32::webview2 {

class WebView2Engine final : public WebEngine {
public:
    // What the engine reads the time from: how long a page has been
    // reported unresponsive.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `user_data_folder` holds the web views' profile (storage, caches).
    WebView2Engine(Loader loader, std::filesystem::path user_data_folder,
                   Clock clock = [] { return std::chrono::steady_clock::now(); }, DownloadSettings downloads = {});
    ~WebView2Engine() override;
    WebView2Engine(const WebView2Engine&) = delete;
    WebView2Engine& operator=(const WebView2Engine&) = delete;

    Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSettings settings, WebViewEvents events) override;
    void release_unused() override { environment_.reset(); }

    struct Environment;

private:
    Loader loader_;
    std::filesystem::path user_data_folder_;
    Clock clock_;
    std::shared_ptr<Environment> environment_;
    std::shared_ptr<Downloads> downloads_;
};

}  // namespace nimbra::platform::win32::webview2
