#pragma once
// The tray image: the PNG the program hands over, decoded by the Windows
// Imaging Component and drawn into an icon at the notification area's size.

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "platform/win32/handles.hpp"

namespace nimbra::platform::win32 {

// Straight (not premultiplied) BGRA pixels, rows top to bottom: the layout
// of a 32-bit icon's colour bitmap.
struct BgraImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// Decodes `png` and scales it to `size` x `size` pixels (WIC's Fant filter).
// An invalid_input error naming WIC's reason when the bytes are not an image
// WIC can read; io when WIC itself cannot be reached.
[[nodiscard]] Result<BgraImage> decode_png_scaled(std::span<const std::uint8_t> png, int size);

// An icon of the image; null when Windows cannot make one.
[[nodiscard]] UniqueIcon icon_from_image(const BgraImage& image);

}  // namespace nimbra::platform::win32
