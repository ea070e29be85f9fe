#pragma once
// The exit clean-ups a window shell keeps for add_exit_cleanup: added from any
// thread, run once in the order added. Each shell backend holds one.

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace nimbra::platform {

class ExitCleanups {
public:
    void add(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }

    // Runs what was added so far, unlocked (a clean-up may call back into the
    // shell), and forgets it, so a second run runs nothing.
    void run_once() {
        for (auto& work : take()) work();
    }

    // Takes what was added without running it.
    [[nodiscard]] std::vector<std::function<void()>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(work_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::function<void()>> work_;
};

}  // namespace nimbra::platform
