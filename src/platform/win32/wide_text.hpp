#pragma once
// UTF-8 <-> UTF-16: the one place the Win32 backend converts text. The
// program speaks UTF-8; Windows' "W" functions speak UTF-16.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace nimbra::platform::win32 {

// Invalid UTF-8 becomes U+FFFD first, the way the rest of the program
// replaces it (common/utf8.hpp), so the conversion itself never fails.
[[nodiscard]] std::wstring to_wide(std::string_view utf8);
// Windows' wide strings may hold unpaired surrogates; each becomes U+FFFD.
[[nodiscard]] std::string to_utf8(std::wstring_view wide);
// The same, or nothing when the text is not valid UTF-16 (for a name that
// must be sent as it is or not at all).
[[nodiscard]] std::optional<std::string> to_utf8_exact(std::wstring_view wide);

// A path's UTF-8 text. std::filesystem::path::string() would leave the
// choice of code page to the C++ runtime.
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace nimbra::platform::win32
