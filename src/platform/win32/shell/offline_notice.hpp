#pragma once
// Shows the shell's offline notice in a window whose page cannot be reached
// at all, and brings the page back on a backoff timer while the notice shows
// (none while the page shows). The notice is the program's own page
// (dist/index.html, built in), shown as a document of no origin; while it
// shows, the window may be dragged by it.

#include <windows.h>

#include <optional>
#include <string>

#include "platform/offline_recovery.hpp"
#include "platform/win32/shell/web_engine.hpp"

namespace nimbra::platform::win32 {

[[nodiscard]] std::string offline_notice_html();

// What a window says whose page stopped working more often than the
// recovery policy (platform/engine_recovery.hpp) lets it recover by itself:
// dist/stopped.html, built in, and the words of its paragraph drawn by the
// window itself where no web view can show the page (one source, so the two
// cannot say different things).
[[nodiscard]] std::string page_stopped_html();
// That paragraph as plain text, its line breaks as "\n".
[[nodiscard]] std::string page_stopped_text();

class OfflineNotice {
public:
    // The timer's id on `window`, whose WM_TIMER for it goes to on_timer().
    static constexpr UINT_PTR timer_id = 0x4e42;

    // `view` is in `window`; both outlive this object. `page_url` is the page
    // to come back to.
    OfflineNotice(HWND window, WebView& view, std::string page_url)
        : window_(window), view_(view), page_url_(std::move(page_url)) {}
    ~OfflineNotice() { stop_timer(); }
    OfflineNotice(const OfflineNotice&) = delete;
    OfflineNotice& operator=(const OfflineNotice&) = delete;

    void load_finished(std::optional<LoadFailure> failure);
    void on_timer();
    [[nodiscard]] bool showing() const { return showing_; }

private:
    void page_unreachable(LoadFailure failure);
    void stop_timer();

    HWND window_;
    WebView& view_;
    std::string page_url_;
    bool showing_ = false;         // the notice shows, or is on its way
    bool notice_loading_ = false;  // the notice's own load is under way
    unsigned attempt_ = 0;
};

}  // namespace nimbra::platform::win32
