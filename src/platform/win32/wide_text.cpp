/*
 * Converts between UTF-8 and UTF-16 by calling Windows twice, first without a buffer for the
 * length and then for the text. Lengths are passed explicitly, so no terminator is counted or
 * written. Empty text returns early because Windows rejects a length of zero.
 */
#include "platform/win32/wide_text.hpp"

#include <windows.h>

#include "common/utf8.hpp"

namespace nimbra::platform::win32 {

std::wstring to_wide(std::string_view utf8) {
    const auto valid = utf8_decode_lossy(utf8);
    if (valid.empty()) return {};
    const int size = static_cast<int>(valid.size());
    // The length counts UTF-16 units, not characters or bytes: a two-byte "é" gives 1, a four-byte
    // emoji gives 2, a surrogate pair.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, valid.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, valid.data(), size, wide.data(), length);
    return wide;
}

std::string to_utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    // Without WC_ERR_INVALID_CHARS an unpaired surrogate becomes U+FFFD
    // instead of failing the whole text.
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::optional<std::string> to_utf8_exact(std::wstring_view wide) {
    // Empty text is valid, so it gives an empty string and not nothing. A length of 0 further down
    // can then only mean failure.
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8(path.native()); }

}  // namespace nimbra::platform::win32
