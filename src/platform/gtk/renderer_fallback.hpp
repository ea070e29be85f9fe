#pragma once
// The one automatic change of renderer: a web process that crashes twice
// within the first half minute points at the graphics stack (the blank or
// crashing window of some GPU drivers), so the program starts again with
// WebKit's DMA-BUF renderer off. WebKit reads WEBKIT_DISABLE_DMABUF_RENDERER
// in the UI process, once, when it makes the first view; a new web process
// does not read it. So the change needs a new UI process: the program
// executes itself again with the variable set.

#include <chrono>

namespace nimbra::platform::gtk {

inline constexpr const char* dmabuf_renderer_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";
inline constexpr std::chrono::seconds early_crash_window{30};
inline constexpr unsigned early_crashes_before_fallback = 2;

// Counts a window's crashes from its start. Plain data; main thread.
class EarlyCrashes {
public:
    using Clock = std::chrono::steady_clock;

    explicit EarlyCrashes(Clock::time_point start) : start_(start) {}
    // A crash at `now`: true, once, for the crash that makes
    // early_crashes_before_fallback within early_crash_window of the start.
    [[nodiscard]] bool crashed(Clock::time_point now);

private:
    Clock::time_point start_;
    unsigned early_ = 0;
};

// The line written when the program starts again so, without the newline.
[[nodiscard]] const char* renderer_fallback_line();

}  // namespace nimbra::platform::gtk
