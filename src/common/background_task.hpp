#pragma once
// The one way the program starts work off the main thread: a detached thread
// per task. Tasks here wait on the network, a browser, a window or a peer
// process for as long as those take, so a fixed pool would queue one behind
// a stalled other; tasks are rare (one per page request or later start).

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace nimbra {

// Starts `task` on a thread of its own and lets go of it. False when no
// thread could be made; the task is then dropped without running.
[[nodiscard]] bool start_background_task(std::function<void()> task);

// How many started tasks have not finished (tests wait for zero).
[[nodiscard]] std::size_t running_background_tasks();

// Work that must not overlap itself: the tasks posted here run one after
// another, in the order posted, on at most one background task at a time,
// which ends when the queue is empty. A queue that has tasks to run must
// outlive them: make it one that is never destroyed.
class SerialQueue {
public:
    // Any thread. False when no background task could be started; the task
    // is then dropped without running, as are the ones queued with it.
    [[nodiscard]] bool post(std::function<void()> task);

private:
    void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> pending_;
    bool draining_ = false;
};

}  // namespace nimbra
