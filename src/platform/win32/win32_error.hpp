#pragma once
// Win32 error codes as the program's errors: the system's own text, and
// not_found for the codes that say something is missing.

#include <windows.h>

#include <string_view>

#include "common/result.hpp"

namespace nimbra::platform::win32 {

// The system's message for `code`, without its trailing line break.
[[nodiscard]] std::string system_message(DWORD code);

// `doing` is what failed ("cannot open HKCU\\...\\Run"), followed by the
// system's message. Registry calls return their code; others leave it in
// GetLastError().
[[nodiscard]] Failure fail_with(DWORD code, std::string_view doing);
[[nodiscard]] inline Failure fail_last(std::string_view doing) { return fail_with(GetLastError(), doing); }

}  // namespace nimbra::platform::win32
