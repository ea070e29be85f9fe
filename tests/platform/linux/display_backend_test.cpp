// Which display system Nimbra runs on, from the session's environment.
#include "platform/linux/display_backend.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace nimbra::platform::linux_desktop {
namespace {

// The user's own choice, the third string, goes first whatever displays there are. After that an X
// display decides, even when Wayland is there too.
TEST(DisplayBackend, FromTheSessionsEnvironment) {
    struct Case {
        const char* session;
        DisplayEnvironment environment;
        DisplayBackend backend;
    };
    // Only Wayland without X and without a user's choice gives no_x_display. A session with no
    // display at all still gives x11_only, so that result does not prove that an X server exists.
    const std::vector<Case> cases{
        {"X session", {":0", "", ""}, DisplayBackend::x11_only},
        {"Wayland with XWayland", {":0", "wayland-0", ""}, DisplayBackend::x11_only},
        {"Wayland with XWayland, socket by path", {":1", "/run/user/1000/wayland-1", ""}, DisplayBackend::x11_only},
        {"Wayland without X", {"", "wayland-0", ""}, DisplayBackend::no_x_display},
        {"no display at all", {"", "", ""}, DisplayBackend::x11_only},
        {"user asks for Wayland", {":0", "wayland-0", "wayland"}, DisplayBackend::users_choice},
        {"user asks for X", {":0", "wayland-0", "x11"}, DisplayBackend::users_choice},
        {"user's list, Wayland without X", {"", "wayland-0", "wayland,x11"}, DisplayBackend::users_choice},
        {"user asks for anything", {"", "wayland-0", "*"}, DisplayBackend::users_choice},
    };
    for (const auto& c : cases) {
        // Names the session in a failure, since the compared values alone do not tell which case
        // it was.
        SCOPED_TRACE(c.session);
        EXPECT_EQ(display_backend_for(c.environment), c.backend);
    }
}

}  // namespace
}  // namespace nimbra::platform::linux_desktop
