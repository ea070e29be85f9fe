/*
 * Finds out at start whether WebView2 can be used, and words what the user is told when it cannot.
 * runtime_or_report first loads the loader library from the executable's folder, then asks it for
 * the installed runtime's version, which needs the function pointers the first step filled in. A
 * failure at either step calls the report once and returns that step's error; a Loader comes back
 * only when both succeed.
 */
#include "platform/win32/webview2/runtime.hpp"

#include <cstdio>

#include "platform/win32/shell_execute.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_error.hpp"

namespace nimbra::platform::win32::webview2 {
namespace {

std::filesystem::path executable_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // GetModuleFileNameW returns the length without the terminator when the path fits, and the
        // buffer's full size when it was cut short, so only a smaller value means a whole path. A
        // path of 300 characters fills the first 260, the buffer grows to 520, and the second call
        // returns 300.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path();
}

std::string hresult_text(HRESULT result) {
    char text[16];
    // HRESULT is signed, so the cast gives the usual unsigned hexadecimal form: -2147024894
    // becomes 0x80070002. Ten characters and the terminator fit in the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

Result<Loader> load_loader() {
    const auto file = executable_folder() / L"WebView2Loader.dll";
    Loader loader;
    // With a full path, this flag makes Windows look for the library's own dependencies in its
    // folder first.
    loader.module = LoadLibraryExW(file.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (loader.module == nullptr) return fail_last("cannot load " + path_to_utf8(file));
    loader.create_environment = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader.module, "CreateCoreWebView2EnvironmentWithOptions")));
    loader.available_version = reinterpret_cast<AvailableVersion>(
        reinterpret_cast<void*>(GetProcAddress(loader.module, "GetAvailableCoreWebView2BrowserVersionString")));
    // Both functions are required here, so holders of a returned Loader call them without testing
    // for null.
    if (loader.create_environment == nullptr || loader.available_version == nullptr)
        return fail(ErrorKind::io, path_to_utf8(file) + " lacks the WebView2 loader's functions");
    return loader;
}

Result<std::string> installed_runtime(const Loader& loader) {
    LPWSTR version = nullptr;
    const HRESULT result = loader.available_version(nullptr, &version);
    std::string text = version != nullptr ? to_utf8(version) : std::string();
    // The text is copied before the string is freed; CoTaskMemFree accepts null, so a failed call
    // needs no branch of its own.
    CoTaskMemFree(version);
    // A call that succeeds but gives no version counts as no runtime too; the message then shows
    // 0x00000000.
    if (FAILED(result) || text.empty())
        return fail(ErrorKind::not_found, "no WebView2 Runtime found (" + hresult_text(result) + ")");
    return text;
}

std::string missing_runtime_text(const std::string& detail) {
    return std::string(
               "Nimbra needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.\n\n"
               "Get the Evergreen WebView2 Runtime from Microsoft's download page:\n") +
           runtime_download_page + "\n\nInstall it, then start Nimbra again.\n\n(" + detail +
           ")\n\nOpen the download page in your browser now?";
}

void show_missing_runtime_box(const std::string& text, bool offer_download) {
    const UINT buttons = offer_download ? MB_YESNO : MB_OK;
    const int answer = MessageBoxW(nullptr, to_wide(text).c_str(), to_wide(missing_runtime_title).c_str(),
                                   buttons | MB_ICONERROR | MB_SETFOREGROUND);
    // A browser that cannot be started leaves the address in the box's text.
    if (offer_download && answer == IDYES) (void)open_in_browser(runtime_download_page);
}

Result<Loader> runtime_or_report(const MissingRuntimeReport& report) {
    auto loader = load_loader();
    if (!loader) {
        // Not the runtime's fault: this installation of Nimbra lacks a file.
        report("Nimbra cannot start: " + loader.error().message + ".\n\nInstall Nimbra again.", false);
        return loader.error();
    }
    if (auto runtime = installed_runtime(*loader); !runtime) {
        report(missing_runtime_text(runtime.error().message), true);
        return runtime.error();
    }
    return loader;
}

}  // namespace nimbra::platform::win32::webview2
