#include "signin/desktop_sign_in.hpp"

#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

#include "bridge/page_script.hpp"
#include "bridge/window_commands.hpp"
#include "common/background_task.hpp"
#include "common/percent_encode.hpp"
#include "common/uuid.hpp"
#include "signin/callback_answer.hpp"
#include "signin/callback_query.hpp"
#include "signin/loopback_listener.hpp"
#include "signin/messages.hpp"

namespace nimbra::signin {
namespace {

// The listeners of the attempts that still wait, oldest first, so that a
// new attempt past the bound closes the oldest: abandoned attempts would
// otherwise each keep a port and a thread for their whole lifetime.
struct LiveAttempts {
    std::mutex mutex;
    std::deque<std::shared_ptr<LoopbackListener>> listeners;
};

// Never destroyed: a detached callback thread may still reach it while the
// process exits.
LiveAttempts& live_attempts() {
    static auto* live = new LiveAttempts;
    return *live;
}

// Adds `listener` to the live ones, closing the oldest past the bound.
void add_live(const std::shared_ptr<LoopbackListener>& listener) {
    auto& live = live_attempts();
    const std::lock_guard lock(live.mutex);
    while (live.listeners.size() >= max_live_attempts) {
        live.listeners.front()->close();
        live.listeners.pop_front();
    }
    live.listeners.push_back(listener);
}

// Takes `listener` out of the live ones (its attempt ended).
void forget_live(const std::shared_ptr<LoopbackListener>& listener) {
    auto& live = live_attempts();
    const std::lock_guard lock(live.mutex);
    std::erase(live.listeners, listener);
}

void write_diagnostic(std::string_view prefix, std::string_view text) {
    std::string line;
    line.reserve(prefix.size() + text.size() + 1);
    line.append(prefix).append(text).push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// Without a main window the token is dropped; the guarded script drops it
// too when the window shows a page of another origin.
void hand_token_to_page(const AppHandle& app, const std::string& token) {
    if (!app.shell().has_window(main_window_label)) return;
    bridge::run_page_script(app, token_storage_script(token, service_page_origin(app.config())));
    bridge::show_main_window(app);
}

void wait_for_callback(const AppHandle& app, const std::string& expected_state, std::shared_ptr<LoopbackListener>& listener,
                       std::promise<void> finished) {
    std::optional<std::string> token;
    const bool answered = listener->serve_one([&](const std::string& target) -> std::string {
        const auto query = read_callback_query(target);
        if (!is_valid_callback(query, expected_state)) return failure_page;
        token = query.token;
        return success_page;
    });
    forget_live(listener);
    listener.reset();
    if (answered && token) hand_token_to_page(app, *token);
    finished.set_value();
}

}  // namespace

std::string connect_url(const core::Config& config, std::uint16_t port, std::string_view state,
                        std::string_view did) {
    return config.connect_url() + "?desktop_auth=" + std::to_string(port) + "&state=" + std::string(state) +
           "&did=" + percent_encode_unreserved(did);
}

std::optional<SignInAttempt> begin_desktop_sign_in(const AppHandle& app, const std::string& did,
                                                   const ListenerLimits& limits) {
    auto listener = LoopbackListener::open(limits);
    if (!listener) {
        write_diagnostic(bind_failed_prefix, listener.error().describe());
        return std::nullopt;
    }
    const std::uint16_t port = (*listener)->port();
    if (port == 0) return std::nullopt;

    std::string state = random_uuid_v4();
    std::promise<void> finished;
    SignInAttempt attempt{port, finished.get_future().share()};
    // Listening before the browser can possibly come back. The task owns the
    // listener; when no thread can be made it goes with the task.
    std::shared_ptr<LoopbackListener> shared = std::move(*listener);
    add_live(shared);
    auto task = [app, state, listener = shared,
                 finished = std::make_shared<std::promise<void>>(std::move(finished))]() mutable {
        wait_for_callback(app, state, listener, std::move(*finished));
    };
    if (!start_background_task(std::move(task))) {
        forget_live(shared);
        return std::nullopt;
    }
    shared.reset();

    const auto url = connect_url(app.config(), port, state, did);
    if (auto opened = app.shell().open_in_browser(url); !opened)
        write_diagnostic(browser_failed_prefix, opened.error().describe());
    return attempt;
}

void start_desktop_sign_in(const AppHandle& app, const std::string& did) {
    (void)begin_desktop_sign_in(app, did);
}

}  // namespace nimbra::signin
