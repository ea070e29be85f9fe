#pragma once
// The per-user folders Windows keeps as known folders. The shell's
// roaming_data_folder() answers with the first.

#include <filesystem>
#include <optional>

namespace nimbra::platform::win32 {

// FOLDERID_RoamingAppData (usually what %APPDATA% names), asked from the
// system on every call; nothing when it has none for this user.
[[nodiscard]] std::optional<std::filesystem::path> roaming_app_data_folder();

// FOLDERID_LocalAppData (%LOCALAPPDATA%): this machine's per-user data, for
// what is large and need not follow the user (the web view's caches).
[[nodiscard]] std::optional<std::filesystem::path> local_app_data_folder();

// FOLDERID_Downloads: where the user's downloads go (the user may have moved
// it from %USERPROFILE%\Downloads).
[[nodiscard]] std::optional<std::filesystem::path> downloads_folder();

}  // namespace nimbra::platform::win32
