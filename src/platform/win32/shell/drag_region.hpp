#pragma once
// Lets the pages of one origin move a frameless window by the elements they
// mark with the attribute data-nimbra-drag-region, and toggle maximisation
// with a double press there (docs/drag-regions.md).
//
// The shell's script in the top-level document reports trusted primary
// presses on marked elements as the messages "drag-region:drag" and
// "drag-region:toggle". The origin is checked by the window, against the
// document it shows now, never taken from the page's word.

#include <string>

namespace nimbra::platform::win32 {

// The script, for the top-level document of a window whose pages may drag it.
[[nodiscard]] std::string drag_region_script();

enum class DragRequest { none, move, toggle_maximise };

// What a message asks for; none for a message that is not the script's.
[[nodiscard]] DragRequest drag_request(const std::string& message);

// Whether the document at `url` may drag a window whose pages of `origin`
// may (scheme, host and port compared); never when `origin` is empty.
[[nodiscard]] bool page_may_drag(const std::string& url, const std::string& origin);

}  // namespace nimbra::platform::win32
