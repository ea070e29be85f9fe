/*
 * Checks two separate helpers behind the tray: one reads accelerator text into a key and
 * modifiers, the other decodes PNG bytes into an image whose pixels can be read as ARGB. Each
 * helper is tested with input it accepts and then with input it must refuse. The image test
 * carries the picture through both decoding and pixel conversion before it looks at single pixels.
 */
#include "platform/linux/tray_parts.hpp"

#include "desktop/tray.hpp"

#include <gtest/gtest.h>

namespace nimbra::platform::linux_desktop {
namespace {

TEST(ParseAccelerator, ReadsModifiersAndOneKey) {
    struct Case {
        const char* text;
        std::vector<std::string> modifiers;
        const char* key;
        guint keyval;
        GdkModifierType mask;
    };
    // A letter key comes back in lower case, so "R" gives "r" and GDK_KEY_r, while "F4" keeps its
    // capital. A key without modifiers is accepted with an empty mask.
    const std::vector<Case> cases = {
        {"CmdOrCtrl+R", {"Control"}, "r", GDK_KEY_r, GDK_CONTROL_MASK},
        {"Ctrl+Shift+5", {"Control", "Shift"}, "5", GDK_KEY_5,
         static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
        {"Alt+F4", {"Alt"}, "F4", GDK_KEY_F4, GDK_MOD1_MASK},
        {"F12", {}, "F12", GDK_KEY_F12, GdkModifierType{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parse_accelerator(c.text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->key, c.key);
        EXPECT_EQ(parsed->keyval, c.keyval);
        EXPECT_EQ(parsed->mask, c.mask);
    }
}

TEST(ParseAccelerator, GivesNothingForTextItCannotRead) {
    // The key has to come last: "R+CmdOrCtrl" has the order reversed and "CmdOrCtrl+" has no key
    // at all.
    for (const char* text : {"", "R+CmdOrCtrl", "Hyper+R", "CmdOrCtrl+", "CmdOrCtrl++", "F0", "F25", "Ctrl+Tab",
                             "CmdOrCtrl+RR"})
        EXPECT_FALSE(parse_accelerator(text)) << text;
}

TEST(DecodePng, DecodesTheBuiltInImageToArgbPixels) {
    const auto image = decode_png(desktop::tray_image_png());
    ASSERT_TRUE(image);
    EXPECT_EQ(gdk_pixbuf_get_width(image->get()), 128);
    EXPECT_EQ(gdk_pixbuf_get_height(image->get()), 128);
    const auto pixels = argb32_pixels(image->get());
    ASSERT_EQ(pixels.size(), 128u * 128u * 4u);
    const auto at = [&](int x, int y) {
        // Rows follow each other without padding, so pixel (64, 12) starts at byte (12 * 128 + 64)
        // * 4 = 6400.
        const auto* p = &pixels[(static_cast<std::size_t>(y) * 128 + x) * 4];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(64, 12), (std::vector<int>{0xff, 0x22, 0xc5, 0x5e}));  // the accent green, opaque
    EXPECT_EQ(at(0, 0)[0], 0);                                          // transparent corner
}

TEST(DecodePng, FailsOnABrokenImage) {
    const auto png = desktop::tray_image_png();
    std::vector<std::uint8_t> bad_header(png.begin(), png.end());
    // Byte 17 is the second highest of the four width bytes, so the flip turns 128 into 65664.
    bad_header[17] ^= 0x01;  // the width, so the header's checksum no longer fits
    std::vector<std::uint8_t> garbage(200, 0x42);
    for (const auto& bytes : {bad_header, garbage, std::vector<std::uint8_t>{}}) {
        const auto image = decode_png(bytes);
        ASSERT_FALSE(image);
        EXPECT_NE(image.error().message.find("the tray image cannot be decoded"), std::string::npos);
        EXPECT_EQ(image.error().kind, ErrorKind::invalid_input);
    }
}

}  // namespace
}  // namespace nimbra::platform::linux_desktop
