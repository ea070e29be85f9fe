/*
 * Tells from crash times when to give up the renderer, and words the line announcing it.
 */
#include "platform/gtk/renderer_fallback.hpp"

namespace nimbra::platform::gtk {

bool EarlyCrashes::crashed(Clock::time_point now) {
    if (now - start_ > early_crash_window) return false;
    ++early_;
    // Equality makes a third early crash answer false.
    return early_ == early_crashes_before_fallback;
}

const char* renderer_fallback_line() {
    return "nimbra: the page's web process crashed twice in its first 30 s: starting again with the DMA-BUF "
           "renderer off (WEBKIT_DISABLE_DMABUF_RENDERER=1)";
}

}  // namespace nimbra::platform::gtk
