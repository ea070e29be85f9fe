#pragma once
// The program's icon, from the icon group its executable carries
// (resources/nimbra.rc): one image drawn at each size, picked by Windows.

#include "platform/win32/handles.hpp"

namespace nimbra::platform::win32 {

// The icon at `size` x `size` pixels, from the group's nearest image; null
// when the executable has no such group (a test program, say).
[[nodiscard]] UniqueIcon program_icon(int size);

// The 32 x 32 icon of every window that has none of its own.
[[nodiscard]] inline UniqueIcon default_window_icon() { return program_icon(32); }

}  // namespace nimbra::platform::win32
