#include "platform/win32/shell/drag_region.hpp"

#include "common/url.hpp"
#include "platform/drag_region_script.hpp"

namespace nimbra::platform::win32 {

namespace {

constexpr const char* drag_message = "drag-region:drag";
constexpr const char* toggle_message = "drag-region:toggle";

}  // namespace

std::string drag_region_script() {
    return platform::drag_region_script({
        .prelude = "if (!window.chrome || !window.chrome.webview) return;\n"
                   "  var post = window.chrome.webview.postMessage.bind(window.chrome.webview);",
        .drag_message = drag_message,
        .toggle_message = toggle_message,
    });
}

DragRequest drag_request(const std::string& message) {
    if (message == drag_message) return DragRequest::move;
    if (message == toggle_message) return DragRequest::toggle_maximise;
    return DragRequest::none;
}

bool page_may_drag(const std::string& url, const std::string& origin) {
    return !origin.empty() && same_http_origin(url, origin);
}

}  // namespace nimbra::platform::win32
