#include "platform/win32/shell/drag_region.hpp"

#include "common/url.hpp"

namespace nimbra::platform::win32 {

// Marked elements and everything inside them drag, except controls the user
// must be able to press, and subtrees marked data-nimbra-drag-region="false".
const char* drag_region_script() {
    return R"JS((function () {
  if (!window.chrome || !window.chrome.webview) return;
  var post = window.chrome.webview.postMessage.bind(window.chrome.webview);
  var controls = 'a[href],button,input,select,textarea,option,label,summary,video,audio,' +
      '[contenteditable]:not([contenteditable="false"]),[role="button"],[role="link"],' +
      '[role="checkbox"],[role="menuitem"],[role="tab"],[role="slider"],[tabindex]:not([tabindex="-1"])';
  document.addEventListener('mousedown', function (e) {
    if (!e.isTrusted || e.button !== 0) return;
    var target = e.target instanceof Element ? e.target : e.target && e.target.parentElement;
    if (!target) return;
    var region = target.closest('[data-nimbra-drag-region]');
    if (!region || region.getAttribute('data-nimbra-drag-region') === 'false') return;
    if (target.closest(controls)) return;
    post(e.detail >= 2 ? 'drag-region:toggle' : 'drag-region:drag');
  }, true);
})();)JS";
}

DragRequest drag_request(const std::string& message) {
    if (message == "drag-region:drag") return DragRequest::move;
    if (message == "drag-region:toggle") return DragRequest::toggle_maximise;
    return DragRequest::none;
}

bool page_may_drag(const std::string& url, const std::string& origin) {
    return !origin.empty() && same_http_origin(url, origin);
}

}  // namespace nimbra::platform::win32
