#include "platform/xdg/xdg_folders.hpp"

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
    if (auto home_path = absolute_or_nothing(home)) return *home_path / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> xdg_data_home(const char* xdg_data_home, const char* home) {
    return base_folder(xdg_data_home, home, ".local/share");
}

std::optional<fs::path> xdg_cache_home(const char* xdg_cache_home, const char* home) {
    return base_folder(xdg_cache_home, home, ".cache");
}

std::optional<fs::path> user_data_folder() {
    return xdg_data_home(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::optional<fs::path> user_cache_folder() {
    return xdg_cache_home(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
}

}  // namespace nimbra::platform
