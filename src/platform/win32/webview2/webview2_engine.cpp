/*
 * Makes web views that share one browser environment. The first create call builds the environment
 * from the engine's loader, folder, clock and downloads; later calls reuse it until release_unused
 * lets it go, after which the next call builds another. A view is returned as soon as it has been
 * started, so it may not be live yet.
 */
#include "platform/win32/webview2/webview2_engine.hpp"

#include <cstdio>
#include <utility>

#include "platform/win32/webview2/environment.hpp"
#include "platform/win32/webview2/webview2_view.hpp"

namespace nimbra::platform::win32::webview2 {

WebView2Engine::WebView2Engine(Loader loader, std::filesystem::path user_data_folder, Clock clock,
                               DownloadSettings downloads)
    : loader_(loader),
      user_data_folder_(std::move(user_data_folder)),
      clock_(std::move(clock)),
      downloads_(std::make_shared<Downloads>(std::move(downloads))) {}

WebView2Engine::~WebView2Engine() = default;

Result<std::unique_ptr<WebView>> WebView2Engine::create(HWND parent, WebViewSettings settings, WebViewEvents events) {
    if (!environment_) {
        auto environment = std::make_shared<Environment>();
        environment->self = environment;
        environment->loader = loader_;
        environment->user_data_folder = user_data_folder_;
        environment->clock = clock_;
        // The engine keeps its own reference, so the same Downloads object serves an environment
        // made after release_unused.
        environment->downloads = downloads_;
        // The first creation's start is the runtime's answer to whether it
        // can work at all: a refusal here fails the window.
        HRESULT started = S_OK;
        if (!environment->create(started)) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(started));
            return fail(ErrorKind::io, std::string("cannot create the WebView2 environment (") + code + ")");
        }
        // Stored only once creation has started, so after a refusal the member stays empty and the
        // next call tries again.
        environment_ = std::move(environment);
    }
    auto view = std::make_unique<WebView2View>(parent, std::move(settings), std::move(events), environment_);
    // Failures from here on reach the window through its engine_failed event, not through this
    // function's result.
    view->start();
    return std::unique_ptr<WebView>(std::move(view));
}

}  // namespace nimbra::platform::win32::webview2
