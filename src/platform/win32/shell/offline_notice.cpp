#include "platform/win32/shell/offline_notice.hpp"

#include <cstdint>
#include <span>

namespace nimbra::platform::win32 {

std::span<const std::uint8_t> offline_notice_page();  // generated from dist/index.html

std::string offline_notice_html() {
    const auto bytes = offline_notice_page();
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string page_stopped_html() {
    std::string html = offline_notice_html();
    const auto begin = html.find("<p>");
    const auto end = html.find("</p>", begin);
    if (begin == std::string::npos || end == std::string::npos) return html;
    return html.substr(0, begin + 3) + page_stopped_words + "<br>" + page_stopped_retry + html.substr(end);
}

void OfflineNotice::load_finished(std::optional<LoadFailure> failure) {
    if (notice_loading_) {
        notice_loading_ = false;
        return;
    }
    if (!failure) {
        // A page of its own shows: no timer.
        stop_timer();
        showing_ = false;
        attempt_ = 0;
        return;
    }
    // A load stopped on purpose, or one the notice is not for: the timer,
    // if any, keeps going.
    if (!is_offline_failure(*failure)) return;
    page_unreachable(*failure);
}

// Shows the notice (again: a failed retry left the engine's error page), and
// waits longer before the next try each time. The notice says what failed
// when it was not the network, as the latest try found it.
void OfflineNotice::page_unreachable(LoadFailure failure) {
    attempt_ = showing_ ? attempt_ + 1 : 0;
    showing_ = true;
    notice_loading_ = true;
    (void)view_.show_html(offline_notice_with_failure(offline_notice_html(), failure));
    SetTimer(window_, timer_id, static_cast<UINT>(offline_retry_delay(attempt_).count()), nullptr);
}

void OfflineNotice::on_timer() {
    stop_timer();
    if (showing_) (void)view_.navigate(page_url_);
}

void OfflineNotice::stop_timer() { KillTimer(window_, timer_id); }

}  // namespace nimbra::platform::win32
