#include "platform/win32/shell_execute.hpp"

#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32 {
namespace {

// ShellExecuteW may hand the request to shell extensions that are COM
// objects, so it wants COM on the calling thread. A thread that has COM
// already (the window shell's, in another apartment model) keeps it.
class ComForThisCall {
public:
    ComForThisCall() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComForThisCall() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;

private:
    HRESULT result_;
};

bool ascii_equal_ignoring_case(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

bool needs_encoding(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x7F || byte == '"' || byte == '<' || byte == '>' || byte == '`';
}

// ShellExecuteW answers a number above 32 for success, else an error code:
// a system error code, or one of its own SE_ERR_ codes (those that are not
// the system's code of the same number are translated).
Result<void> shell_execute(const wchar_t* file, const wchar_t* parameters, int show, std::string_view doing) {
    const ComForThisCall com;
    const auto answer = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", file, parameters, nullptr, show));
    if (answer > 32) return {};
    switch (answer) {
        case 0: return fail(ErrorKind::other, std::string(doing) + ": the system is out of memory or resources");
        case SE_ERR_NOASSOC:
        case SE_ERR_ASSOCINCOMPLETE:
            return fail(ErrorKind::not_found, std::string(doing) + ": no program is associated with it");
        case SE_ERR_SHARE: return fail_with(ERROR_SHARING_VIOLATION, doing);
        case SE_ERR_DLLNOTFOUND: return fail_with(ERROR_DLL_NOT_FOUND, doing);
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
            return fail(ErrorKind::io, std::string(doing) + ": the program did not take the request (DDE)");
        default: return fail_with(static_cast<DWORD>(answer), doing);
    }
}

}  // namespace

Result<std::wstring> browser_address(std::string_view url) {
    const auto colon = url.find(':');
    const bool web_scheme =
        colon != std::string_view::npos && (ascii_equal_ignoring_case(url.substr(0, colon), "http") ||
                                            ascii_equal_ignoring_case(url.substr(0, colon), "https"));
    if (!web_scheme || url.substr(colon, 3) != "://" || url.size() == colon + 3)
        return fail(ErrorKind::invalid_input,
                    "only http and https addresses are opened, not \"" + std::string(url) + "\"");

    // Lower case: Wine's browser hand-off, for one, takes "HTTPS:" for a
    // host name. The encoding keeps a quote or a space from ending the
    // address inside the browser's command line ("%1") and starting an
    // argument of its own.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string address;
    address.reserve(url.size());
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        address += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const char c : url.substr(colon)) {
        const auto byte = static_cast<unsigned char>(c);
        if (!needs_encoding(byte)) {
            address += c;
            continue;
        }
        address += '%';
        address += hex[byte >> 4];
        address += hex[byte & 0x0F];
    }
    return to_wide(address);
}

Result<void> open_in_browser(std::string_view url) {
    NIMBRA_TRY(const auto address, browser_address(url));
    return shell_execute(address.c_str(), nullptr, SW_SHOWNORMAL, "cannot open " + to_utf8(address));
}

Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters) {
    const auto wide_parameters = to_wide(parameters);
    return shell_execute(file.c_str(), wide_parameters.c_str(), SW_SHOW, "cannot start " + path_to_utf8(file));
}

}  // namespace nimbra::platform::win32
