#pragma once
// The little the program keeps on disk: the device identifier (two copies)
// and the autostart marker. Nothing is cached; every call asks the shell for
// the roaming folder afresh. No failure here is reported or stops anything.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.hpp"

namespace nimbra::core {

inline constexpr const char* device_id_file_name = "device-id";
inline constexpr const char* autostart_marker_name = ".autostart_disabled";

// roaming folder / identifier; nothing when the roaming folder is unknown.
[[nodiscard]] std::optional<std::filesystem::path> data_directory(const AppHandle& app);

// The identifier from the product-folder copy, else the data-directory copy,
// else a new one; then both copies are rewritten with it. Never fails.
[[nodiscard]] std::string load_device_identifier(const AppHandle& app);

// A device-id file bigger than this counts as unreadable.
inline constexpr std::uintmax_t max_identifier_file_bytes = 1024;

// The file's text without surrounding white space; nothing when it cannot be
// read, is bigger than max_identifier_file_bytes, is not UTF-8 or holds only
// white space.
[[nodiscard]] std::optional<std::string> read_identifier_file(const std::filesystem::path& path);

// True when the metadata of the entry named .autostart_disabled in the data
// directory can be read, whatever it is: file, folder or link (even one that
// names nothing).
[[nodiscard]] bool autostart_marker_exists(const AppHandle& app);

// Enabled deletes the marker unless it is a folder (a folder stays, and so
// does "off"); disabled writes "1" into it.
void set_autostart_marker(const AppHandle& app, bool enabled);

}  // namespace nimbra::core
