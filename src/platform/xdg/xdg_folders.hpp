#pragma once
// Where the XDG base-directory rules put per-user files. Plain functions of
// the environment's values, so the rules can be tested without a desktop;
// every XDG folder the program uses is found here.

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

// The same rule for $XDG_CONFIG_HOME and $HOME/.config.
[[nodiscard]] std::optional<std::filesystem::path> xdg_config_home(const char* xdg_config_home,
                                                                   const char* home);

// $XDG_RUNTIME_DIR when it is set to an absolute path; the rules give it no
// fallback, so each caller picks its own.
[[nodiscard]] std::optional<std::filesystem::path> xdg_runtime_dir(const char* xdg_runtime_dir);

// The folders above, read from this process's environment.
[[nodiscard]] std::optional<std::filesystem::path> user_data_folder();
[[nodiscard]] std::optional<std::filesystem::path> user_cache_folder();
[[nodiscard]] std::optional<std::filesystem::path> user_runtime_folder();

// Where $HOME is to be looked for: in the environment only, or, when HOME is
// unset or not absolute, in the user database (the account's home folder).
enum class HomeSource { environment, environment_or_account };

// The configuration folder, its home found as `home` says. Launch at log-on
// asks the user database too: a session started without HOME must still
// find (and switch off) the entry its desktop reads.
[[nodiscard]] std::optional<std::filesystem::path> user_config_folder(HomeSource home);

}  // namespace nimbra::platform
