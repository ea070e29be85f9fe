#pragma once
// Carries work to the thread that runs the shell's message loop: posted
// (returns at once) or called (waits for the answer). A call made on the main
// thread runs inline, so the loop never waits for itself.
//
// Posted work travels through a message-only window of the main thread: one
// message per item, so it runs in order, also inside the modal loops Windows
// runs while a window is moved or a message box shows.

#include <windows.h>

#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace nimbra::platform::win32 {

class MainThread {
public:
    // The calling thread becomes the main thread.
    MainThread();
    ~MainThread();
    MainThread(const MainThread&) = delete;
    MainThread& operator=(const MainThread&) = delete;

    [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == id_; }

    // Queues `work`; the loop runs it later, also when posted from there.
    void post(std::function<void()> work);

    // Runs `work` on the main thread and gives its result. Off the main thread
    // this blocks until the loop has run it, so the loop must be running.
    template <class Work>
    auto call(Work work) -> std::invoke_result_t<Work&> {
        using Answer = std::invoke_result_t<Work&>;
        if (is_current()) return work();
        auto task = std::make_shared<std::packaged_task<Answer()>>(std::move(work));
        auto answer = task->get_future();
        post([task] { (*task)(); });
        return answer.get();
    }

    // Runs what is queued now, on the main thread (after the loop ended).
    void run_pending();

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_one();

    std::thread::id id_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace nimbra::platform::win32
