/*
 * Carries zoom steps from page to window as plain text: the injected script posts "zoom:" plus a
 * step and the parser maps it back, so both must spell the three steps alike.
 */
#include "platform/win32/shell/page_zoom_keys.hpp"

namespace nimbra::platform::win32 {

std::string zoom_keys_script() {
    // Key steps wait for a zero timeout because defaultPrevented is final only after dispatch
    // ends. Wheel deltas add up and keep their remainder: three of -40 make -120, which posts one
    // "zoom:in" and leaves -20; turning the other way drops it. The wheel listener must stay
    // non-passive, or preventDefault would not stop the scroll.
    return R"js((function () {
  if (!window.chrome || !window.chrome.webview) return;
  var post = window.chrome.webview.postMessage.bind(window.chrome.webview);
  function onlyControl(e) { return e.ctrlKey && !e.altKey && !e.metaKey; }
  function stepOf(e) {
    if (!onlyControl(e)) return null;
    switch (e.code) {
      case 'NumpadAdd': return 'in';
      case 'NumpadSubtract': return 'out';
      case 'Digit0': case 'Numpad0': return 'reset';
    }
    switch (e.key) {
      case '+': case '=': return 'in';
      case '-': case '_': return 'out';
      case '0': case ')': return 'reset';
    }
    return null;
  }
  window.addEventListener('keydown', function (e) {
    var step = stepOf(e);
    if (!step) return;
    // Once the event has been through every listener of the page.
    setTimeout(function () { if (!e.defaultPrevented) post('zoom:' + step); }, 0);
  });
  var wheel = 0;
  window.addEventListener('wheel', function (e) {
    if (!onlyControl(e) || e.deltaY === 0) return;
    e.preventDefault();
    // Lines and pages as pixels; a wheel's notch is about 100 pixels, and
    // a touchpad's small deltas add up to a step.
    var delta = e.deltaY * (e.deltaMode === 1 ? 40 : e.deltaMode === 2 ? 800 : 1);
    if ((wheel < 0) !== (delta < 0)) wheel = 0;
    wheel += delta;
    while (wheel <= -100) { post('zoom:in'); wheel += 100; }
    while (wheel >= 100) { post('zoom:out'); wheel -= 100; }
  }, {passive: false, capture: true});
})();)js";
}

// Matches the whole string, case included, so "zoom:in " with a trailing space yields nothing.
std::optional<ZoomStep> zoom_step_of_message(const std::string& message) {
    if (message == "zoom:in") return ZoomStep::in;
    if (message == "zoom:out") return ZoomStep::out;
    if (message == "zoom:reset") return ZoomStep::reset;
    return std::nullopt;
}

}  // namespace nimbra::platform::win32
