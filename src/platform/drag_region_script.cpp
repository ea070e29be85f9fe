#include "platform/drag_region_script.hpp"

namespace nimbra::platform {

// Marked elements and everything inside them drag, except controls the user
// must be able to press, and subtrees marked data-nimbra-drag-region="false".
// The messages are the backends' own constants, plain words without quotes.
std::string drag_region_script(const DragRegionChannel& channel) {
    std::string script = "(function () {\n  ";
    script += channel.prelude;
    script += R"JS(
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
    post(e.detail >= 2 ? ')JS";
    script += channel.toggle_message;
    script += "' : '";
    script += channel.drag_message;
    script += "');\n  }, true);\n})();";
    return script;
}

}  // namespace nimbra::platform
