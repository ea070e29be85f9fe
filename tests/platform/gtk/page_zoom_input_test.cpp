// Which keys step the zoom, on the key values GDK hands a window.
#include "platform/gtk/page_zoom_input.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace nimbra::platform::gtk {
namespace {

// Feeds hand-made key events to zoom_step_of and checks the step it reads from key value and
// modifiers together. Ctrl has to be held, and Shift beside it does no harm for plus; Alt (MOD1),
// Super or MOD4 beside Ctrl turns the key into no step at all. MOD2 must be ignored, or the
// shortcuts would stop while Num Lock is on.
TEST(ZoomStepOf, CtrlWithPlusMinusAndZeroOnEitherKeyboardPart) {
    const struct {
        guint keyval;
        guint state;
        std::optional<ZoomStep> step;
    } cases[] = {
        {GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, ZoomStep::in},
        {GDK_KEY_equal, GDK_CONTROL_MASK, ZoomStep::in},
        {GDK_KEY_KP_Add, GDK_CONTROL_MASK, ZoomStep::in},
        {GDK_KEY_minus, GDK_CONTROL_MASK, ZoomStep::out},
        {GDK_KEY_KP_Subtract, GDK_CONTROL_MASK, ZoomStep::out},
        {GDK_KEY_0, GDK_CONTROL_MASK, ZoomStep::reset},
        {GDK_KEY_KP_0, GDK_CONTROL_MASK, ZoomStep::reset},
        {GDK_KEY_plus, GDK_SHIFT_MASK, std::nullopt},
        {GDK_KEY_minus, 0, std::nullopt},
        {GDK_KEY_0, GDK_CONTROL_MASK | GDK_MOD1_MASK, std::nullopt},
        {GDK_KEY_equal, GDK_CONTROL_MASK | GDK_SUPER_MASK, std::nullopt},
        {GDK_KEY_minus, GDK_CONTROL_MASK | GDK_MOD4_MASK, std::nullopt},
        {GDK_KEY_0, GDK_CONTROL_MASK | GDK_MOD2_MASK, ZoomStep::reset},  // Num Lock on
        {GDK_KEY_r, GDK_CONTROL_MASK, std::nullopt},
        {GDK_KEY_1, GDK_CONTROL_MASK, std::nullopt},
    };
    for (const auto& c : cases) {
        // Zeroed first, so the fields not set here, such as the window pointer and the hardware
        // key code, are null or 0.
        GdkEventKey event{};
        event.type = GDK_KEY_PRESS;
        event.keyval = c.keyval;
        event.state = c.state;
        EXPECT_EQ(zoom_step_of(event), c.step) << gdk_keyval_name(c.keyval) << " state " << c.state;
    }
}

}  // namespace
}  // namespace nimbra::platform::gtk
