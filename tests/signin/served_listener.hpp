#pragma once
// A loopback listener serving one request on a thread of its own, answering
// every target with the failure page, for the listener's tests on each system.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "signin/loopback_listener.hpp"
#include "signin/messages.hpp"

namespace nimbra::testing {

struct ServedListener {
    std::unique_ptr<signin::LoopbackListener> listener;
    std::uint16_t port = 0;
    std::vector<std::string> targets;
    bool answered = false;
    std::thread thread;

    explicit ServedListener(const signin::ListenerLimits& limits = {}) {
        auto opened = signin::LoopbackListener::open(limits);
        EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message);
        if (!opened) return;
        listener = std::move(*opened);
        port = listener->port();
        thread = std::thread([this] {
            answered = listener->serve_one([this](const std::string& target) {
                targets.push_back(target);
                return std::string(signin::failure_page);
            });
        });
    }
    ServedListener(const ServedListener&) = delete;
    ServedListener& operator=(const ServedListener&) = delete;
    // Joins the serving thread: call once a request has been answered.
    void finish() {
        if (thread.joinable()) thread.join();
    }
    ~ServedListener() { finish(); }
};

}  // namespace nimbra::testing
