/*
 * Picks the backend from three variables, testing GDK_BACKEND first so that it wins even where
 * only Wayland is offered.
 */
#include "platform/linux/display_backend.hpp"

namespace nimbra::platform::linux_desktop {

DisplayBackend display_backend_for(const DisplayEnvironment& environment) {
    if (!environment.gdk_backend.empty()) return DisplayBackend::users_choice;
    if (environment.display.empty() && !environment.wayland_display.empty()) return DisplayBackend::no_x_display;
    return DisplayBackend::x11_only;
}

}  // namespace nimbra::platform::linux_desktop
