#pragma once
// Where a reminder card goes and which page it loads: plain rules, no windows.

#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"
#include "platform/shell.hpp"

namespace nimbra::cards {

inline constexpr double card_width = 420;
inline constexpr double card_height = 150;
// Logical pixels between the card and the monitor's right and bottom edges.
inline constexpr double card_right_margin = 8;
inline constexpr double card_bottom_margin = 62;
// Where the card goes when the shell knows no primary monitor.
inline constexpr platform::LogicalPosition card_fallback_position{1000, 620};
// What a card looks like where its window cannot be transparent: the app's
// own dark background, cut round as the card page's card is.
inline constexpr platform::OpaqueLook card_opaque_look{0x0b0e14, 12};

// The card's top-left corner in logical pixels: near the bottom-right corner
// of the monitor's work area when the shell gives one (the part panels leave
// free), else of its full rectangle. A scale factor that is not a positive
// number counts as 1.
[[nodiscard]] platform::LogicalPosition card_placement(const std::optional<platform::Monitor>& monitor);

// The service's card page with the reminder in its query: title under
// "title", body under "sub", both percent-encoded (unreserved bytes kept).
[[nodiscard]] std::string card_page_address(const core::Config& config, std::string_view title,
                                            std::string_view body);

}  // namespace nimbra::cards
