/*
 * Checks that a serial queue runs its tasks singly and in order, and that it takes up work again
 * after falling idle. Tasks run in the background, so each test posts, waits for the count of
 * running tasks to reach zero, and only then reads the results.
 */
#include "common/background_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace nimbra {
namespace {

// Polls every millisecond and gives up after 30 seconds, so a stuck task fails the test instead of
// hanging it.
bool all_tasks_ended() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running_background_tasks() != 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(SerialQueue, RunsTasksOneAtATimeInTheOrderPosted) {
    static auto* queue = new SerialQueue;  // outlives its tasks
    constexpr int count = 300;
    std::atomic<int> inside{0};
    std::atomic<int> most_inside{0};
    std::vector<int> order;  // written by one task at a time only
    constexpr int poster_count = 3;
    std::vector<std::thread> posters;
    posters.reserve(poster_count);
    // Posted from several threads at once, as page requests may come.
    for (int p = 0; p < poster_count; ++p) {
        posters.emplace_back([&, p] {
            for (int i = 0; i < count; ++i) {
                // The value is fixed at posting and names its poster: poster 1 posts 300 to 599,
                // and dividing by 300 gives 1 again.
                ASSERT_TRUE(queue->post([&, value = p * count + i] {
                    const int now = ++inside;
                    int seen = most_inside.load();
                    // Raises the recorded peak. A failed exchange loads the current peak into
                    // seen, so the loop ends once another task has stored an equal or larger one.
                    while (now > seen && !most_inside.compare_exchange_weak(seen, now)) {
                    }
                    order.push_back(value);
                    // Yields while still counted as inside, which gives an overlapping task the
                    // chance to show itself.
                    std::this_thread::yield();
                    --inside;
                }));
            }
        });
    }
    for (auto& poster : posters) poster.join();
    ASSERT_TRUE(all_tasks_ended());
    EXPECT_EQ(most_inside.load(), 1);
    ASSERT_EQ(order.size(), static_cast<std::size_t>(poster_count * count));
    // Each poster's tasks ran in the order it posted them.
    for (int p = 0; p < poster_count; ++p) {
        int last = -1;
        for (const int value : order)
            if (value / count == p) {
                EXPECT_GT(value, last);
                last = value;
            }
    }
}

TEST(SerialQueue, StartsAgainAfterItRanDry) {
    static auto* queue = new SerialQueue;
    std::atomic<int> ran{0};
    ASSERT_TRUE(queue->post([&] { ++ran; }));
    ASSERT_TRUE(all_tasks_ended());
    EXPECT_EQ(ran.load(), 1);
    ASSERT_TRUE(queue->post([&] { ++ran; }));
    ASSERT_TRUE(all_tasks_ended());
    EXPECT_EQ(ran.load(), 2);
}

}  // namespace
}  // namespace nimbra
