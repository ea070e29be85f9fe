#include "cards/card_layout.hpp"

#include <cmath>

#include "common/percent_encode.hpp"

namespace nimbra::cards {

platform::LogicalPosition card_placement(const std::optional<platform::Monitor>& monitor) {
    if (!monitor) return card_fallback_position;
    // A backend that cannot read the DPI may hand over 0 (or worse); dividing
    // by it would throw the card off every screen.
    const double scale =
        std::isfinite(monitor->scale_factor) && monitor->scale_factor > 0 ? monitor->scale_factor : 1.0;
    // Inside the work area where the backend knows one, so that no panel
    // covers the card; its offsets are then from the work area's corner.
    const auto& rect = monitor->work_area.value_or(monitor->rect);
    const double x = rect.x / scale;
    const double y = rect.y / scale;
    const double width = rect.width / scale;
    const double height = rect.height / scale;
    return {x + width - card_width - card_right_margin, y + height - card_height - card_bottom_margin};
}

std::string card_page_address(const core::Config& config, std::string_view title, std::string_view body) {
    return config.card_url() + "?title=" + percent_encode_unreserved(title) +
           "&sub=" + percent_encode_unreserved(body);
}

}  // namespace nimbra::cards
