#include "common/background_task.hpp"

#include <atomic>
#include <system_error>
#include <thread>

namespace nimbra {
namespace {

std::atomic<std::size_t> running{0};

}  // namespace

bool start_background_task(std::function<void()> task) {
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

}  // namespace nimbra
