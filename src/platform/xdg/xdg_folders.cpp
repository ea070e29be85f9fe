/*
 * Turns environment values into per-user folder paths in two layers: functions that work only on
 * the values passed in, and user_ functions that read the environment and hand its values to them.
 * Data, cache and configuration share base_folder, which tries the variable before the home.
 * Folders are neither created nor checked for existence.
 */
#include "platform/xdg/xdg_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace nimbra::platform {
namespace fs = std::filesystem;

namespace {

// A relative or empty value is invalid and must be ignored, as if unset.
std::optional<fs::path> absolute_or_nothing(const char* value) {
    if (value == nullptr || *value == '\0') return std::nullopt;
    fs::path path(value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
}

std::optional<fs::path> base_folder(const char* variable, const char* home, const char* below_home) {
    if (auto own = absolute_or_nothing(variable)) return own;
    // With the variable unset or relative, a home of /home/ann and ".cache" give /home/ann/.cache.
    if (auto home_path = absolute_or_nothing(home)) return *home_path / below_home;
    return std::nullopt;
}

const char* home_from(HomeSource source) {
    const char* home = std::getenv("HOME");
    // With HomeSource::environment even a null or relative HOME is returned; base_folder rejects
    // it later.
    if (source == HomeSource::environment || absolute_or_nothing(home)) return home;
    // getpwuid's record is static storage that a later call may overwrite, so the returned pointer
    // must be used at once.
    const passwd* account = getpwuid(getuid());
    return account != nullptr ? account->pw_dir : nullptr;
}

}  // namespace

std::optional<fs::path> xdg_data_home(const char* xdg_data_home, const char* home) {
    return base_folder(xdg_data_home, home, ".local/share");
}

std::optional<fs::path> xdg_cache_home(const char* xdg_cache_home, const char* home) {
    return base_folder(xdg_cache_home, home, ".cache");
}

std::optional<fs::path> xdg_config_home(const char* xdg_config_home, const char* home) {
    return base_folder(xdg_config_home, home, ".config");
}

std::optional<fs::path> xdg_runtime_dir(const char* xdg_runtime_dir) { return absolute_or_nothing(xdg_runtime_dir); }

std::optional<fs::path> user_data_folder() {
    return xdg_data_home(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::optional<fs::path> user_cache_folder() {
    return xdg_cache_home(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

std::optional<fs::path> user_runtime_folder() { return xdg_runtime_dir(std::getenv("XDG_RUNTIME_DIR")); }

std::optional<fs::path> user_config_folder(HomeSource home) {
    return xdg_config_home(std::getenv("XDG_CONFIG_HOME"), home_from(home));
}

}  // namespace nimbra::platform
