#include "platform/window_fit.hpp"

#include <algorithm>

namespace nimbra::platform {

FittedWindow fit_window(const WindowSizeRequest& request, const FitRect& area) {
    FittedWindow fitted{request.width, request.height, request.min_width, request.min_height, {}, {}};
    if (area.width <= 0 || area.height <= 0) return fitted;
    fitted.width = std::min(fitted.width, area.width);
    fitted.height = std::min(fitted.height, area.height);
    fitted.min_width = std::min(fitted.min_width, area.width);
    fitted.min_height = std::min(fitted.min_height, area.height);
    if (request.centred) {
        fitted.x = area.x + (area.width - fitted.width) / 2;
        fitted.y = area.y + (area.height - fitted.height) / 2;
    }
    return fitted;
}

}  // namespace nimbra::platform
