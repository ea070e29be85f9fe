#pragma once
// Carries work to the thread that runs the GLib main loop: posted (returns at
// once) or called (waits for the answer). A call made on the main thread runs
// inline, so the loop never waits for itself.

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace nimbra::platform::gtk {

class MainThread {
public:
    // The calling thread becomes the main thread.
    MainThread() : id_(std::this_thread::get_id()) {}

    [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == id_; }

    // Queues `work` on the main loop; it runs later, also when called there.
    static void post(std::function<void()> work);

    // Runs `work` on the main thread and gives its result. Off the main thread
    // this blocks until the loop has run it, so the loop must be running.
    template <class Work>
    auto call(Work work) const -> std::invoke_result_t<Work&> {
        using Answer = std::invoke_result_t<Work&>;
        if (is_current()) return work();
        auto task = std::make_shared<std::packaged_task<Answer()>>(std::move(work));
        auto answer = task->get_future();
        post([task] { (*task)(); });
        return answer.get();
    }

private:
    std::thread::id id_;
};

}  // namespace nimbra::platform::gtk
