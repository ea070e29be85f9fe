#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra {

// The whole content of a regular file; nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Replaces the file's content with `content` through a temporary file in the
// same folder and a rename, so a failed write never leaves it half written.
[[nodiscard]] Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content);

}  // namespace nimbra
