#pragma once
// The zoom keys and Ctrl+wheel of a window with zoom_keys, on Windows.
//
// WebView2 hands a key to the host (AcceleratorKeyPressed) before the page
// sees it, and never after, so the host cannot tell there whether the page
// handled it. The page's own listeners can: a start-up script of the
// window listens at the top of the document (window, bubbling), lets every
// listener of the page run, and posts the step to the window unless one of
// them kept the key (preventDefault). Ctrl+wheel is the zoom's first: the
// script takes it before the page scrolls, as browsers do. The window then
// steps the view's zoom through the portable levels (page_zoom.hpp), which
// WebView2 keeps across the page's loads; the engine's own zoom keys are
// off in every view, so that the two never fight and cards keep their
// scale.
//
// Ctrl means Ctrl without Alt (AltGr sends both) or the Windows key.

#include <optional>
#include <string>

#include "platform/page_zoom.hpp"

namespace nimbra::platform::win32 {

// The script; its messages are "zoom:in", "zoom:out" and "zoom:reset".
[[nodiscard]] std::string zoom_keys_script();

// The step a message of the script asks for; nothing for any other message.
[[nodiscard]] std::optional<ZoomStep> zoom_step_of_message(const std::string& message);

}  // namespace nimbra::platform::win32
