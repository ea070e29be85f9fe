/*
 * Maps a key press to reload, quit or nothing, looking only at the accelerator modifiers, so Caps
 * Lock and Num Lock do not matter.
 */
#include "platform/gtk/window_keys.hpp"

#include <gdk/gdkkeysyms.h>

namespace nimbra::platform::gtk {

WindowKey window_key_of(const GdkEventKey& event) {
    const auto modifiers = event.state & gtk_accelerator_get_default_mod_mask();
    if ((modifiers & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) != 0) return WindowKey::none;
    // Shift and Caps Lock give upper-case key values; lowering them makes Ctrl+Shift+R match too.
    const guint key = gdk_keyval_to_lower(event.keyval);
    if (key == GDK_KEY_F5) return WindowKey::reload;
    if ((modifiers & GDK_CONTROL_MASK) == 0) return WindowKey::none;
    if (key == GDK_KEY_r) return WindowKey::reload;
    if (key == GDK_KEY_q) return WindowKey::quit;
    return WindowKey::none;
}

}  // namespace nimbra::platform::gtk
