#pragma once
// The one way the program starts work off the main thread: a detached thread
// per task. Tasks here wait on the network, a browser, a window or a peer
// process for as long as those take, so a fixed pool would queue one behind
// a stalled other; tasks are rare (one per page request or later start).

#include <cstddef>
#include <functional>

namespace nimbra {

// Starts `task` on a thread of its own and lets go of it. False when no
// thread could be made; the task is then dropped without running.
[[nodiscard]] bool start_background_task(std::function<void()> task);

// How many started tasks have not finished (tests wait for zero).
[[nodiscard]] std::size_t running_background_tasks();

}  // namespace nimbra
