/*
 * Runs work on detached threads and counts it in one atomic. A serial queue adds its tasks under a
 * mutex; the post that finds no drain active starts one, and that drain takes tasks until none are
 * left.
 */
#include "common/background_task.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace nimbra {
namespace {

std::atomic<std::size_t> running{0};

}  // namespace

bool start_background_task(std::function<void()> task) {
    // Counted before the thread exists, so a reader that sees zero after a successful start knows
    // the task has run.
    ++running;
    try {
        std::thread([task = std::move(task)] {
            task();
            --running;
        }).detach();
        return true;
    } catch (const std::system_error&) {
        --running;
        return false;
    }
}

std::size_t running_background_tasks() { return running.load(); }

bool SerialQueue::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(task));
        if (draining_) return true;
        draining_ = true;
    }
    if (start_background_task([this] { drain(); })) return true;
    std::lock_guard lock(mutex_);
    pending_.clear();
    draining_ = false;
    return false;
}

void SerialQueue::drain() {
    while (true) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (pending_.empty()) {
                // Cleared under the lock, so a post that comes now starts a
                // new drain instead of leaving its task behind.
                draining_ = false;
                return;
            }
            task = std::move(pending_.front());
            pending_.pop_front();
        }
        // Runs unlocked, so a task may post to its own queue without deadlock.
        task();
    }
}

}  // namespace nimbra
