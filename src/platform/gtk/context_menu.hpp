#pragma once
// The right-click menu of an app window. A frameless window has no use for a
// browser's items (back, forward, reload, open or download a link): they
// would strand it. Editing stays, with a misspelt word's suggestions, and so
// does copying a link's address; the inspector too in a debug build.

#include <webkit2/webkit2.h>

namespace nimbra::platform::gtk {

// Takes out of `menu` every item but Cut, Copy, Paste, Select All, the
// spelling items (suggestions, "No Guesses Found", Ignore and Learn
// Spelling), Copy Link Address (and Inspect Element in a debug build), with
// the separators they leave dangling. Answers whether anything is left to show.
bool keep_app_items(WebKitContextMenu* menu);

// Filters every right-click menu of `view`; no menu opens when none is left.
void connect_app_context_menu(WebKitWebView* view);

}  // namespace nimbra::platform::gtk
