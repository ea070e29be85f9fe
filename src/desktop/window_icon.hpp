#pragma once
// The icon of every window that sets none of its own: the application icon
// (assets/nimbra.svg) drawn at 32 x 32.

#include <cstdint>
#include <span>

namespace nimbra::desktop {

inline constexpr int window_icon_size = 32;

// window_icon_size squared pixels of 8-bit RGBA, rows from the top.
[[nodiscard]] std::span<const std::uint8_t> window_icon_rgba();

}  // namespace nimbra::desktop
