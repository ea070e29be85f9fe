#pragma once
// Where the XDG base-directory rules put per-user files. Plain functions of
// the environment's values, so the rules can be tested without a desktop.

#include <filesystem>
#include <optional>

namespace nimbra::platform {

// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share;
// nothing when neither gives an absolute path. Null pointers mean unset.
[[nodiscard]] std::optional<std::filesystem::path> xdg_data_home(const char* xdg_data_home,
                                                                 const char* home);

// The same rule for $XDG_CACHE_HOME and $HOME/.cache.
[[nodiscard]] std::optional<std::filesystem::path> xdg_cache_home(const char* xdg_cache_home,
                                                                  const char* home);

// Both, read from this process's environment.
[[nodiscard]] std::optional<std::filesystem::path> user_data_folder();
[[nodiscard]] std::optional<std::filesystem::path> user_cache_folder();

}  // namespace nimbra::platform
