#pragma once
// Who reloads a window's page when the user asks (F5, Ctrl+R, Ctrl+Shift+R,
// the tray's "Reload"), the same rule on every backend. Where the window's
// start-up script ran, the page reloads itself: the script's own key
// listener takes the keys, and the tray evaluates reload_page_script, so
// that the page keeps its address (a fragment, a path reached with
// pushState). Anywhere else (the offline notice, the engine's error page,
// a page of another origin, a page whose web process ended) nothing of the
// program runs in the page, and the shell loads the window's start address
// itself (Shell::reload).

#include <string>

#include "platform/shell.hpp"

namespace nimbra::platform {

// The tray's "Reload" where the start-up script ran.
inline constexpr const char* reload_page_script = "location.reload()";

// What a backend knows of the document a window shows.
struct ShownDocument {
    // The committed document's address (same-document changes included);
    // empty before the first commit.
    std::string url;
    // The engine shows a page of its own in the document's place: its error
    // page for a load that failed, or nothing live because the page's web
    // process ended.
    bool engine_page = false;
};

// Whether the window's start-up script ran in `shown`: the window has one,
// the engine showed the document itself, and the document is of the
// window's startup_script_origin (the script checks location.origin and
// does nothing elsewhere). Pure.
[[nodiscard]] bool startup_script_ran_in(const WindowSpec& window, const ShownDocument& shown);

}  // namespace nimbra::platform
