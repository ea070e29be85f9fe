#pragma once
// The second-start message as it passes between two starts of the program:
// UTF-8 text, the working directory, "|", the arguments (program path first)
// joined with "|", then one NUL byte. Every platform sends the same text; only
// the carrier differs (a socket frame, a WM_COPYDATA message).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.hpp"

namespace nimbra::platform {

// The data kind that marks a second-start message; other kinds are ignored.
inline constexpr std::uint32_t second_start_kind = 1542;

// The message data, NUL included.
[[nodiscard]] std::string second_start_message(std::string_view working_directory,
                                               const std::vector<std::string>& arguments);
// The data up to its first NUL, invalid UTF-8 replaced, split at every "|".
[[nodiscard]] SecondStart read_second_start_message(std::string_view data);

}  // namespace nimbra::platform
