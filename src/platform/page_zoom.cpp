#include "platform/page_zoom.hpp"

namespace nimbra::platform {

double next_zoom_level(double current, ZoomStep step) {
    // Levels come back from the engines as doubles that may be a hair off.
    constexpr double tolerance = 0.001;
    switch (step) {
        case ZoomStep::reset: return 1.0;
        case ZoomStep::in:
            for (const double level : zoom_levels)
                if (level > current + tolerance) return level;
            return zoom_levels.back();
        case ZoomStep::out:
            for (auto it = zoom_levels.rbegin(); it != zoom_levels.rend(); ++it)
                if (*it < current - tolerance) return *it;
            return zoom_levels.front();
    }
    return current;
}

}  // namespace nimbra::platform
