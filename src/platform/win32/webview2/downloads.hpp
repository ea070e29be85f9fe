#pragma once
// The downloads of every web view of the engine (DownloadStarting,
// ICoreWebView2_4): each goes to the user's Downloads known folder under the
// first free name made from the one the runtime suggests ("report.pdf",
// then "report (1).pdf"), never over a file that is there or a download
// still under way, and the download notice then says where the file went or
// why it failed. The runtime's own download flyout is hidden: the notice
// tells the user, as on every system (docs/windows-build.md). Main thread.

#include <windows.h>

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/download_notice.hpp"
#include "platform/win32/known_folders.hpp"
#include "platform/win32/webview2/com_handler.hpp"

namespace nimbra::platform::win32::webview2 {

struct DownloadSettings {
    // Where downloads go; nothing: the folder the runtime suggests.
    std::function<std::optional<std::filesystem::path>()> folder = downloads_folder;
    DownloadNoticeActions actions;
};

// What the notice says of an interruption: "the connection was lost".
[[nodiscard]] std::string interruption_reason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason);

class Downloads : public std::enable_shared_from_this<Downloads> {
public:
    explicit Downloads(DownloadSettings settings) : settings_(std::move(settings)), notice_(settings_.actions) {}
    ~Downloads();
    Downloads(const Downloads&) = delete;
    Downloads& operator=(const Downloads&) = delete;

    // Takes the downloads of `webview` from now on. A runtime without
    // ICoreWebView2_4 keeps its own behaviour.
    void watch(ICoreWebView2* webview);
    [[nodiscard]] const DownloadNotice& notice() const { return notice_; }

private:
    struct Running {
        ComPointer<ICoreWebView2DownloadOperation> operation;
        EventRegistrationToken token{};
        std::filesystem::path file;
    };

    void starting(ICoreWebView2DownloadStartingEventArgs* args);
    void state_changed(ICoreWebView2DownloadOperation* operation);
    [[nodiscard]] bool taken(const std::filesystem::path& path) const;
    void end(std::vector<Running>::iterator running);

    DownloadSettings settings_;
    DownloadNotice notice_;
    std::vector<Running> running_;
};

}  // namespace nimbra::platform::win32::webview2
