#pragma once
// The page's half of drag regions, the same on every backend: which presses
// move a frameless window (docs/drag-regions.md). A backend injects it into
// the top-level document and hears its two messages through its web view's
// own channel; the origin is checked on the shell's side, never taken from
// the page's word.

#include <string>
#include <string_view>

namespace nimbra::platform {

// The backend's part of the script: `prelude` runs first inside the
// script's function and defines `post`, a function that sends one text to
// the shell (it may `return` where the channel is missing). A trusted
// primary press on a marked element posts `drag_message`, a double press
// `toggle_message`.
struct DragRegionChannel {
    std::string_view prelude;
    std::string_view drag_message;
    std::string_view toggle_message;
};

[[nodiscard]] std::string drag_region_script(const DragRegionChannel& channel);

}  // namespace nimbra::platform
