// The program's resources, read back from a test program that links them as
// the program does: through the resource and version APIs Windows' own
// loader and Explorer use.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/win32/program_icon.hpp"
#include "platform/win32/resources/resource_ids.h"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"

namespace nimbra::platform::win32 {
namespace {

// A view straight into the resource data of the running executable (the null module), with no copy
// and nothing to free: it holds as long as the module stays loaded. A resource that is not found
// gives an empty view, which the callers' size and emptiness checks turn into a failure.
std::string_view resource_bytes(const wchar_t* name, const wchar_t* type) {
    HRSRC found = FindResourceW(nullptr, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(nullptr, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found)};
}

#pragma pack(push, 2)
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
// Fourteen bytes under the two-byte packing. With natural alignment the structure would be padded
// to sixteen, and both the size check and the step from one entry to the next would be off.
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bits_per_pixel;
    DWORD bytes;
    // The number of the RT_ICON resource that holds the image; an .ico file has a file offset in
    // this place.
    WORD id;
};
#pragma pack(pop)

TEST(Resources, TheIconGroupHoldsOnePngImageForEachSize) {
    const auto group = resource_bytes(MAKEINTRESOURCEW(NIMBRA_ICON_ID), RT_GROUP_ICON);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header{};
    // Copied out because the resource bytes promise no alignment for these structures.
    std::memcpy(&header, group.data(), sizeof header);
    EXPECT_EQ(header.type, 1);
    // Exact, so neither a cut-off entry nor trailing bytes pass: six images make 6 + 6 * 14 = 90
    // bytes.
    ASSERT_EQ(group.size(), sizeof header + header.count * sizeof(GroupIconEntry));

    std::vector<int> sizes;
    for (WORD i = 0; i < header.count; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        // One byte can't hold 256, so the format writes that size as 0.
        const int size = entry.width == 0 ? 256 : entry.width;
        sizes.push_back(size);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bits_per_pixel, 32);
        const auto image = resource_bytes(MAKEINTRESOURCEW(entry.id), RT_ICON);
        ASSERT_EQ(image.size(), entry.bytes) << size;
        // The length is given explicitly; the view also stays well defined for an image shorter
        // than eight bytes, which then simply compares unequal.
        ASSERT_EQ(image.substr(0, 8), std::string_view("\x89PNG\r\n\x1a\n", 8)) << size;
        // The PNG's own header says the same size.
        const auto* ihdr = reinterpret_cast<const unsigned char*>(image.data() + 16);
        // Big-endian numbers after the 8-byte signature and the chunk's 4-byte length and 4-byte
        // type, hence offset 16 for the width and 20 for the height. The bytes 00 00 01 00 give 1
        // << 8 = 256.
        EXPECT_EQ((ihdr[0] << 24) | (ihdr[1] << 16) | (ihdr[2] << 8) | ihdr[3], size);
        EXPECT_EQ((ihdr[4] << 24) | (ihdr[5] << 16) | (ihdr[6] << 8) | ihdr[7], size);
    }
    // Fixes the order too, and a missing or repeated size fails.
    EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

// An icon's colour bitmap as 32-bit BGRA rows, top row first.
std::vector<RGBQUAD> icon_pixels(HICON icon, int& width, int& height) {
    ICONINFO info{};
    // On failure width and height keep the caller's values; the callers start them at 0, so their
    // size checks fail.
    if (!GetIconInfo(icon, &info)) return {};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    width = bitmap.bmWidth;
    height = bitmap.bmHeight;
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    // A negative height asks for the top row first. With a positive one the rows would come bottom
    // up and at(x, y) below would read the mirrored row.
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // At 32 bits a pixel the rows need no padding, so one RGBQUAD per pixel is exactly the buffer
    // GetDIBits fills.
    std::vector<RGBQUAD> pixels(static_cast<std::size_t>(width) * height);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, height, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    // GetIconInfo makes new copies of both bitmaps, which belong to the caller; without these
    // calls each icon examined would leak two.
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

TEST(Resources, TheIconLoadsAtEverySizeAndTheWindowIconIsTheImageAt32) {
    for (const int size : {16, 24, 32, 48, 64, 256}) {
        const auto icon = program_icon(size);
        ASSERT_TRUE(icon) << size;
        int width = 0;
        int height = 0;
        // Only the dimensions matter here; the pixels are dropped.
        icon_pixels(icon.get(), width, height);
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
    }
    // LoadIconW: the system's icon size from the same group.
    HICON system_size = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(NIMBRA_ICON_ID));
    // LoadIconW gives a shared icon, so it is not destroyed here.
    ASSERT_NE(system_size, nullptr);

    const auto window_icon = default_window_icon();
    ASSERT_TRUE(window_icon);
    int width = 0;
    int height = 0;
    const auto pixels = icon_pixels(window_icon.get(), width, height);
    ASSERT_EQ(width, 32);
    ASSERT_EQ(height, 32);
    // 32 * 32 pixels of 4 bytes; this also guards the indexing below, where at(16, 4) is element 4
    // * 32 + 16 = 144.
    ASSERT_EQ(pixels.size() * sizeof(RGBQUAD), 4096u);
    // The drawing itself: a green disc on a clear square, the check mark
    // cut out of it.
    const auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y) * 32 + x]; };
    // rgbReserved carries the alpha: 0 is clear, 255 opaque.
    EXPECT_EQ(at(0, 0).rgbReserved, 0);
    EXPECT_EQ(at(31, 31).rgbReserved, 0);
    const RGBQUAD disc = at(16, 4);
    EXPECT_EQ(disc.rgbReserved, 255);
    EXPECT_EQ(disc.rgbRed, 0x22);
    EXPECT_EQ(disc.rgbGreen, 0xC5);
    EXPECT_EQ(disc.rgbBlue, 0x5E);
    EXPECT_EQ(at(14, 21).rgbReserved, 0) << "the check mark's stroke";
}

std::wstring version_string(const std::vector<char>& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    // The table's name is its language and code page in hexadecimal: 0000, then 04b0, which is
    // 1200. It has to match the translation pair checked in the test below.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\000004b0\\") + name;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || value == nullptr)
        return L"<missing>";
    // The length reported can count the terminating null, so the text is cut at the first null.
    // The result is a copy, independent of the block.
    return std::wstring(value, wcsnlen(value, length));
}

TEST(Resources, TheVersionResourceNamesTheProductItsMakerAndVersion) {
    const auto executable = Win32Process().executable_path().value();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(executable.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(executable.c_str(), 0, size, block.data()));

    // The queries return pointers into the block, so it has to outlive them.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00010000u);  // .1.0
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // One string table: language neutral, code page 1200 (UTF-16).
    WORD* translations = nullptr;
    ASSERT_TRUE(
        VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &length));
    // One language and code page pair takes two WORDs; a second translation would double the
    // length.
    ASSERT_EQ(length, 2 * sizeof(WORD));
    EXPECT_EQ(translations[0], 0x0000);
    EXPECT_EQ(translations[1], 0x04B0);

    EXPECT_EQ(version_string(block, L"CompanyName"), L"Brightmoor Works");
    EXPECT_EQ(version_string(block, L"FileDescription"), L"Nimbra");
    EXPECT_EQ(version_string(block, L"FileVersion"), L"1.0.1");
    EXPECT_EQ(version_string(block, L"ProductName"), L"Nimbra");
    EXPECT_EQ(version_string(block, L"ProductVersion"), L"1.0.1");
}

TEST(Resources, TheManifestAsksForCommonControlsSixPerMonitorDpiAndWindowsTenAndWindowsAppliesIt) {
    // Number 1 is where Windows looks for the manifest of an executable when it creates the
    // process.
    const auto manifest = resource_bytes(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_FALSE(manifest.empty());
    // A plain text search: attribute order, quotes and spacing in the manifest have to match these
    // pieces exactly.
    for (const char* part :
         {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"", "publicKeyToken=\"6595b64144ccf1df\"",
          "level=\"asInvoker\"", ">PerMonitorV2, PerMonitor</dpiAwareness>", ">true/pm</dpiAware>",
          // Windows 10 and 11
          "<compatibility xmlns=\"urn:schemas-microsoft-com:compatibility.v1\">",
          "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
        EXPECT_NE(manifest.find(part), std::string_view::npos) << part;

    // The loader read it: comctl32 comes from the side-by-side store's
    // common controls 6.0 (without the manifest: System32's version 5).
    // Its DllGetVersion would not tell: Wine's copy answers 5.81 there too.
    HMODULE controls = LoadLibraryW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t file[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(controls, file, MAX_PATH), 0u);
    std::wstring lower(file);
    // The search below is case-sensitive, while the case of a Windows path can vary.
    for (auto& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_NE(lower.find(L"\\winsxs\\"), std::wstring::npos) << to_utf8(file);
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos)
        << to_utf8(file);
    FreeLibrary(controls);

    // And the DPI awareness: per monitor.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()), DPI_AWARENESS_PER_MONITOR_AWARE);
}

}  // namespace
}  // namespace nimbra::platform::win32
