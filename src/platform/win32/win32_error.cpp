/*
 * Turns a Win32 error code into readable text and wraps it, with what was being done, in the
 * program's own error type.
 */
#include "platform/win32/win32_error.hpp"

#include <string>

#include "platform/win32/wide_text.hpp"

namespace nimbra::platform::win32 {

std::string system_message(DWORD code) {
    // With ALLOCATE_BUFFER Windows stores a pointer to its own allocation here, hence the cast of
    // the address below; LocalFree() must release it once the text is copied.
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    // Codes without a system text still give something to report, such as "error 12345".
    if (text.empty()) return "error " + std::to_string(code);
    return to_utf8(text);
}

Failure fail_with(DWORD code, std::string_view doing) {
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    return fail(missing ? ErrorKind::not_found : ErrorKind::io, std::string(doing) + ": " + system_message(code));
}

}  // namespace nimbra::platform::win32
