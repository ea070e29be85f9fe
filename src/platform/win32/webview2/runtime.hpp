#pragma once
// The WebView2 loader (WebView2Loader.dll, shipped beside nimbra.exe and
// loaded from there only) and the question every start asks first: is the
// Microsoft Edge WebView2 Runtime installed? Without it Nimbra cannot show a
// page, and says so in a message box of its own (missing_runtime_text).

#include <windows.h>

#include <filesystem>
#include <functional>
#include <string>

#include <WebView2.h>

#include "common/result.hpp"

namespace nimbra::platform::win32::webview2 {

using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

struct Loader {
    HMODULE module = nullptr;  // kept loaded for the process's life
    CreateEnvironment create_environment = nullptr;
    AvailableVersion available_version = nullptr;
};

// WebView2Loader.dll from the executable's own folder (never found along the
// search path, where another program's copy could be picked up).
[[nodiscard]] Result<Loader> load_loader();

// The installed runtime's version text; an error with the loader's HRESULT
// when there is none (0x80070002, "file not found", when it is not
// installed, as under Wine).
[[nodiscard]] Result<std::string> installed_runtime(const Loader& loader);

inline constexpr const char* missing_runtime_title = "Nimbra";
inline constexpr const char* runtime_download_page =
    "https://developer.microsoft.com/microsoft-edge/webview2/#download-section";
// What the message box says, with what went wrong (`detail`) and the
// question whether to open the download page at its end.
[[nodiscard]] std::string missing_runtime_text(const std::string& detail);

// Shows the message box and returns once the user has closed it. With
// `offer_download` it asks Yes or No: Yes opens runtime_download_page in the
// user's browser, through the same guarded hand-off as the page's links;
// without, it has only OK. The tests replace it to read the text.
using MissingRuntimeReport = std::function<void(const std::string& text, bool offer_download)>;
void show_missing_runtime_box(const std::string& text, bool offer_download);

// The runtime, or the report and an error: the composition root ends the
// start with a non-zero status then.
[[nodiscard]] Result<Loader> runtime_or_report(const MissingRuntimeReport& report = show_missing_runtime_box);

}  // namespace nimbra::platform::win32::webview2
