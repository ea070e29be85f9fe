#pragma once
// Handing things to Windows' shell with ShellExecuteW: web addresses to the
// user's browser, and an update's installer. Both may be called from any
// thread; each returns once the shell has handed the request on, not when
// the browser or the installer has finished.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra::platform::win32 {

// The text handed to the browser for `url`: an absolute http or https
// address (scheme, "://", then at least one character), its scheme in lower
// case, and every byte a browser's command line could split on or misread
// (controls, space, '"', '<', '>', '`', and bytes outside ASCII)
// percent-encoded, as a URL serialiser writes them. Anything else is
// refused (invalid_input) and nothing is run.
[[nodiscard]] Result<std::wstring> browser_address(std::string_view url);

// ShellExecuteW(nullptr, "open", address, nullptr, nullptr, SW_SHOWNORMAL)
// with the address above: the user's default handler for web addresses.
[[nodiscard]] Result<void> open_in_browser(std::string_view url);

// ShellExecuteW(nullptr, "open", file, parameters, nullptr, SW_SHOW): no
// working folder; `parameters` is passed as it is. An error when the shell
// could not start it (no such file, access denied, ...).
[[nodiscard]] Result<void> start_installer(const std::filesystem::path& file, const std::string& parameters);

}  // namespace nimbra::platform::win32
