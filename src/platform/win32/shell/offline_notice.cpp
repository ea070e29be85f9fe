#include "platform/win32/shell/offline_notice.hpp"

#include <cstdint>
#include <span>

namespace nimbra::platform::win32 {

std::span<const std::uint8_t> offline_notice_page();  // generated from dist/index.html
std::span<const std::uint8_t> stopped_notice_page();  // generated from dist/stopped.html

namespace {
std::string text_of(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

std::string offline_notice_html() { return text_of(offline_notice_page()); }

std::string page_stopped_html() { return text_of(stopped_notice_page()); }

std::string page_stopped_text() {
    const std::string html = page_stopped_html();
    const auto begin = html.find("<p>");
    const auto end = html.find("</p>", begin);
    if (begin == std::string::npos || end == std::string::npos) return {};
    // Tags out, <br> as a line break; the page's words use no entities.
    std::string text;
    bool in_tag = false;
    for (std::size_t at = begin + 3; at < end; ++at) {
        if (html.compare(at, 4, "<br>") == 0) {
            text += '\n';
            at += 3;
        } else if (html[at] == '<') {
            in_tag = true;
        } else if (html[at] == '>') {
            in_tag = false;
        } else if (!in_tag && html[at] != '\n') {
            text += html[at];
        }
    }
    return text;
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
