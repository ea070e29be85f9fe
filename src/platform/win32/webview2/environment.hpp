#pragma once
#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/win32/webview2/com_handler.hpp"
#include "platform/win32/webview2/webview2_engine.hpp"

namespace nimbra::platform::win32::webview2 {

// The one browser environment, or the views waiting for it. Made again
// when the one there was failed or its browser process ended (the SDK: the
// app recreates the WebView after the browser process exited, and tries a
// failed creation again).
struct WebView2Engine::Environment {
    using Ready = std::function<void(ICoreWebView2Environment*)>;
    using Failed = std::function<void()>;

    Loader loader;
    std::filesystem::path user_data_folder;
    Clock clock;
    std::shared_ptr<Downloads> downloads;  // of every view
    ComPointer<ICoreWebView2Environment> environment;
    bool creating = false;
    std::vector<std::pair<Ready, Failed>> waiting;
    std::weak_ptr<Environment> self;

    // Starts a creation; false with the loader's HRESULT in `result` when
    // it could not even start.
    bool create(HRESULT& result) {
        const std::weak_ptr<Environment> weak = self;
        auto* handler =
            new Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                [weak](HRESULT outcome, ICoreWebView2Environment* made) -> HRESULT {
                    if (const auto alive = weak.lock()) alive->ready(outcome, made);
                    return S_OK;
                });
        // No options: the browser's extra arguments come from the process
        // environment, set first thing at start.
        result = loader.create_environment(nullptr, user_data_folder.c_str(), nullptr, handler);
        handler->Release();
        creating = SUCCEEDED(result);
        return creating;
    }

    void when_ready(Ready work, Failed failed) {
        if (environment) {
            work(environment.get());
            return;
        }
        waiting.emplace_back(std::move(work), std::move(failed));
        HRESULT result = S_OK;
        if (!creating && !create(result)) fail_waiting();
    }

    void ready(HRESULT result, ICoreWebView2Environment* made) {
        creating = false;
        if (FAILED(result) || made == nullptr) {
            fail_waiting();
            return;
        }
        environment = ComPointer<ICoreWebView2Environment>::share(made);
        for (auto& [work, failed] : std::exchange(waiting, {})) work(environment.get());
    }

    void fail_waiting() {
        for (auto& [work, failed] : std::exchange(waiting, {})) failed();
    }

    // Its browser process ended: the next view needs a new one.
    void lost() { environment.reset(); }
};

}  // namespace nimbra::platform::win32::webview2
