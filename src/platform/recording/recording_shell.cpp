/*
 * Plays a window system by changing plain records and logging requests as text. On the thread that
 * made the object, `call` and `request` carry out work directly; from another thread `call` blocks
 * until the main thread runs the queue, while `request` queues the change and answers success
 * without waiting. The queue is guarded by posted_mutex_, the records and logs by mutex_. Queued
 * work runs with neither held, since it locks mutex_ itself and may post more. mutex_ is not
 * recursive, so whatever may call back into the shell has to run unlocked.
 */
#include "platform/recording/recording_shell.hpp"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <utility>

#include "platform/page_command_script.hpp"

namespace nimbra::platform {
namespace {

// How long a query from another thread waits for the main thread. Longer than
// any test waits for its workers: a query still waiting then waits for a test
// that never runs the queue, and would hang the test instead of failing it.
constexpr auto query_patience = std::chrono::seconds(60);
// How often a waiting test loop looks at its condition again: a worker may
// finish without posting anything.
constexpr auto loop_poll = std::chrono::milliseconds(5);

}  // namespace

// An exception from `work` crosses threads too: the packaged task stores it and get() rethrows it
// to the caller.
template <class Work>
auto RecordingShell::call(Work work) -> std::invoke_result_t<Work&> {
    using Answer = std::invoke_result_t<Work&>;
    // Queueing here would make the main thread wait for itself, as it alone runs the queue.
    if (on_main_thread()) return work();
    // std::function needs something copyable and a packaged_task can only be moved, so the queue
    // holds a shared pointer to it.
    auto task = std::make_shared<std::packaged_task<Answer()>>(std::move(work));
    auto answer = task->get_future();
    post([task] { (*task)(); });
    if (answer.wait_for(query_patience) != std::future_status::ready) {
        std::fputs("RecordingShell: a query from another thread waited in vain: the test's main thread "
                   "does not run the posted work (run_posted_until)\n",
                   stderr);
        // There is no answer to return, and the queued task may still refer to the waiting
        // caller's variables, such as `label`, which returning would leave dangling.
        std::abort();
    }
    return answer.get();
}

void RecordingShell::post(std::function<void()> work) {
    {
        std::lock_guard lock(posted_mutex_);
        posted_.push_back(std::move(work));
    }
    work_posted_.notify_all();
}

// An empty function means that nothing arrived in time; a patience of zero looks once without
// sleeping. The work is handed out, not run here, so that posted_mutex_ is free when it runs and
// posts more.
std::function<void()> RecordingShell::next_posted(std::chrono::milliseconds patience) {
    std::unique_lock lock(posted_mutex_);
    if (!work_posted_.wait_for(lock, patience, [this] { return !posted_.empty(); })) return {};
    auto work = std::move(posted_.front());
    posted_.pop_front();
    return work;
}

std::size_t RecordingShell::run_posted() {
    assert(on_main_thread());
    std::size_t ran = 0;
    // Each round looks at the queue anew, so one piece of work that posts a second gives 2. Work
    // that keeps posting itself again never lets this end.
    while (auto work = next_posted(std::chrono::milliseconds(0))) {
        work();
        ++ran;
    }
    return ran;
}

// `done` is tested before the clock, so a condition that already holds gives true even with a
// timeout of zero. The deadline is checked only between pieces of work; one that blocks is not
// interrupted.
bool RecordingShell::run_posted_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    assert(on_main_thread());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (auto work = next_posted(loop_poll)) work();
    }
    // What the workers posted before they were done.
    run_posted();
    return true;
}

std::vector<std::string> RecordingShell::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> RecordingShell::opened_urls() const {
    std::lock_guard lock(mutex_);
    return opened_urls_;
}

std::vector<InstallerStart> RecordingShell::installer_starts() const {
    std::lock_guard lock(mutex_);
    return installer_starts_;
}

std::optional<RecordedWindow> RecordingShell::window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::optional<int> RecordingShell::exit_code() const {
    std::lock_guard lock(mutex_);
    return exit_code_;
}

bool RecordingShell::cleaned_up() const {
    std::lock_guard lock(mutex_);
    return cleaned_up_;
}

// Empties this log only; opened_urls_ and installer_starts_ keep their entries.
void RecordingShell::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

// Everything is moved into locals that are destroyed at the return with both mutexes free, because
// freeing a hook may reach back into the shell. The last lock has to stay declared after them:
// locals go in reverse order, so it is released first.
void RecordingShell::forget_windows() {
    std::map<std::string, RecordedWindow> windows;
    const auto cleanups = exit_cleanups_.take();
    std::deque<std::function<void()>> posted;
    const RunHooks run_hooks = std::exchange(hooks, {});
    {
        std::lock_guard lock(mutex_);
        windows.swap(windows_);
    }
    std::lock_guard lock(posted_mutex_);
    posted.swap(posted_);
}

// Bypasses record, so nothing is logged and `failing` has no say. A label in use is overwritten,
// where create_window refuses it.
void RecordingShell::add_window(const std::string& label, const std::string& url) {
    std::lock_guard lock(mutex_);
    RecordedWindow window;
    window.description.label = label;
    window.description.url = url;
    window.current_url = url;
    windows_[label] = std::move(window);
}

// An unknown label makes at() throw std::out_of_range, as it does in navigate.
void RecordingShell::set_current_url(const std::string& label, const std::string& url) {
    std::lock_guard lock(mutex_);
    windows_.at(label).current_url = url;
}

// A refused navigation leaves current_url as it was, so the next command still names the page
// really shown as its sender.
bool RecordingShell::navigate(const std::string& label, const std::string& url, Started started) {
    NavigationHook hook;
    PageCommand page_command;
    std::string sender;
    bool command = false;
    {
        std::lock_guard lock(mutex_);
        const auto& window = windows_.at(label);
        // Copied, because the callbacks run unlocked and may close this window, which would leave
        // `window` dangling.
        hook = window.description.navigation_hook;
        page_command = window.description.page_command;
        sender = window.current_url;
        command = is_command_address(window.description.command_markers, url);
    }
    // As the page command script does in the top-level document: the
    // navigation is cancelled and handed over. Any other navigation to a
    // command address is cancelled as a navigation. Both run unlocked: they
    // call back into the shell.
    if (command) {
        if (started == Started::by_top_document && page_command) page_command(sender, url);
        return false;
    }
    const bool proceed = !hook || hook(url);
    if (proceed) {
        std::lock_guard lock(mutex_);
        // Looked up again because the hook may have closed the window, and at() would then throw.
        if (const auto it = windows_.find(label); it != windows_.end()) it->second.current_url = url;
    }
    return proceed;
}

// The caller holds mutex_. Logging comes first, so refused requests appear in calls() too: with
// "show" in `failing`, showing "main" logs "show main" and answers "show failed", whether or not
// that window exists.
Result<void> RecordingShell::record(const std::string& operation, const std::string& argument,
                                    bool needs_window) {
    calls_.push_back(operation + " " + argument);
    if (failing.contains(operation)) return fail(operation + " failed");
    if (needs_window && !windows_.contains(argument)) return fail("no window labelled " + argument);
    return {};
}

// exit_code_ is never cleared, so an exit requested before the loop, even in an earlier run, lets
// the set-up hook run but no posted work.
Result<int> RecordingShell::run(RunHooks run_hooks) {
    hooks = std::move(run_hooks);
    {
        std::lock_guard lock(mutex_);
        // Set before the set-up hook, so that an exit requested there already drops the windows.
        loop_running_ = true;
    }
    if (hooks.setup) hooks.setup();
    // As the event loop: posted work runs until an exit is requested, and
    // what is queued after that stays queued.
    const auto idle_wait = run_waits_for_exit ? loop_poll : std::chrono::milliseconds(0);
    while (!exit_code()) {
        auto work = next_posted(idle_wait);
        if (work) {
            work();
        } else if (!run_waits_for_exit) {
            break;
        }
    }
    std::lock_guard lock(mutex_);
    loop_running_ = false;
    return exit_code_.value_or(0);
}

Result<void> RecordingShell::create_window(WindowSpec description) {
    return call([this, description = std::move(description)]() mutable -> Result<void> {
        std::lock_guard lock(mutex_);
        auto recorded = record("create_window", description.label, false);
        if (!recorded) return recorded;
        if (windows_.contains(description.label)) return fail("a window labelled " + description.label + " exists");
        RecordedWindow window;
        window.current_url = description.url;
        window.visible = description.visible;
        window.focused = description.visible && description.focus_on_show;
        // Moved last, since the lines above still read `description`; the map key is then read
        // from its new place.
        window.description = std::move(description);
        windows_[window.description.label] = std::move(window);
        return {};
    });
}

// Not logged. `label` can be captured by reference because `call` does not return before the work
// has run.
bool RecordingShell::has_window(const std::string& label) {
    return call([this, &label] {
        std::lock_guard lock(mutex_);
        return windows_.contains(label);
    });
}

std::vector<std::string> RecordingShell::window_labels() {
    return call([this] {
        std::lock_guard lock(mutex_);
        calls_.emplace_back("window_labels ");
        std::vector<std::string> labels;
        for (const auto& [label, window] : windows_) labels.push_back(label);
        return labels;
    });
}

std::optional<std::string> RecordingShell::current_url(const std::string& label) {
    return call([this, &label]() -> std::optional<std::string> {
        std::lock_guard lock(mutex_);
        const auto it = windows_.find(label);
        if (it == windows_.end()) return std::nullopt;
        return it->second.current_url;
    });
}

// The operation and label are captured by value, as queued work outlives this call. `effect` runs
// only if record succeeds, and with mutex_ held, so it must not call a method that locks it.
Result<void> RecordingShell::request(const std::string& operation, const std::string& label,
                                     std::function<void(RecordedWindow&)> effect) {
    auto carry_out = [this, operation, label, effect = std::move(effect)]() -> Result<void> {
        std::lock_guard lock(mutex_);
        auto recorded = record(operation, label, true);
        if (!recorded) return recorded;
        effect(windows_.at(label));
        return {};
    };
    if (on_main_thread()) return carry_out();
    // The caller has its success already, so a failure found later is dropped; calls() lists the
    // request only once the queue has run it.
    post([carry_out] { (void)carry_out(); });
    return {};
}

Result<void> RecordingShell::show(const std::string& label) {
    return request("show", label, [](RecordedWindow& w) { w.visible = true; });
}
Result<void> RecordingShell::hide(const std::string& label) {
    return request("hide", label, [](RecordedWindow& w) {
        w.visible = false;
        w.focused = false;
    });
}
Result<void> RecordingShell::minimise(const std::string& label) {
    return request("minimise", label, [](RecordedWindow& w) { w.minimised = true; });
}
Result<void> RecordingShell::unminimise(const std::string& label) {
    return request("unminimise", label, [](RecordedWindow& w) { w.minimised = false; });
}
Result<void> RecordingShell::maximise(const std::string& label) {
    return request("maximise", label, [](RecordedWindow& w) { w.maximised = true; });
}
Result<void> RecordingShell::unmaximise(const std::string& label) {
    return request("unmaximise", label, [](RecordedWindow& w) { w.maximised = false; });
}
Result<void> RecordingShell::focus(const std::string& label) {
    // Runs with the lock held, as every effect does.
    return request("focus", label, [this](RecordedWindow& w) {
        for (auto& [other_label, other] : windows_) other.focused = false;
        w.focused = true;
    });
}
Result<void> RecordingShell::close(const std::string& label) {
    // The erase destroys the very record the effect was handed, so nothing may touch it
    // afterwards.
    return request("close", label, [this, label](RecordedWindow&) { windows_.erase(label); });
}
Result<void> RecordingShell::reload(const std::string& label) {
    return request("reload", label, [](RecordedWindow& w) { ++w.reloads; });
}
Result<void> RecordingShell::evaluate_script(const std::string& label, const std::string& script) {
    return request("evaluate_script", label, [script](RecordedWindow& w) { w.scripts.push_back(script); });
}

Result<bool> RecordingShell::is_maximised(const std::string& label) {
    return call([this, &label]() -> Result<bool> {
        std::lock_guard lock(mutex_);
        auto recorded = record("is_maximised", label, true);
        if (!recorded) return recorded.error();
        return windows_.at(label).maximised;
    });
}

std::optional<Monitor> RecordingShell::primary_monitor() {
    return call([this] {
        std::lock_guard lock(mutex_);
        return monitor;
    });
}

// Posted also from the main thread, as the event loop queues it there too.
void RecordingShell::run_on_main_thread(std::function<void()> work) { post(std::move(work)); }

// A refused request runs no clean-up and sets no code. The code is set after the clean-ups, so
// they are done by the time exit_code() has a value.
Result<void> RecordingShell::request_exit(int code) {
    auto end = [this, code]() -> Result<void> {
        {
            std::lock_guard lock(mutex_);
            auto recorded = record("request_exit", std::to_string(code), false);
            if (!recorded) return recorded;
        }
        exit_cleanups_.run_once();
        // The windows' hooks may hold the shell: they go once it is unlocked.
        std::map<std::string, RecordedWindow> closing;
        // Declared after `closing`, so it is released before the windows are destroyed; the other
        // way round they would be freed under the lock.
        std::lock_guard lock(mutex_);
        if (loop_running_) closing.swap(windows_);
        exit_code_ = code;
        return {};
    };
    if (on_main_thread()) return end();
    post([end] { (void)end(); });
    return {};
}

// Windows are hidden but stay in the map, and no exit code is set, so this does not end the loop
// in run. `failing` is not consulted.
void RecordingShell::cleanup_before_exit() {
    call([this] {
        exit_cleanups_.run_once();
        std::lock_guard lock(mutex_);
        calls_.emplace_back("cleanup_before_exit ");
        cleaned_up_ = true;
        for (auto& [label, window] : windows_) window.visible = false;
    });
}

void RecordingShell::add_exit_cleanup(std::function<void()> work) { exit_cleanups_.add(std::move(work)); }

// Carried out on the calling thread, without the queue. A failing call shows in calls() but not in
// opened_urls().
Result<void> RecordingShell::open_in_browser(const std::string& url) {
    std::lock_guard lock(mutex_);
    auto recorded = record("open_in_browser", url, false);
    if (!recorded) return recorded;
    opened_urls_.push_back(url);
    return {};
}

std::optional<std::filesystem::path> RecordingShell::roaming_data_folder() {
    std::lock_guard lock(mutex_);
    return roaming_folder;
}

Result<void> RecordingShell::start_installer(const std::filesystem::path& file,
                                             const std::string& parameters) {
    std::lock_guard lock(mutex_);
    auto recorded = record("start_installer", file.string(), false);
    if (!recorded) return recorded;
    installer_starts_.push_back({file, parameters});
    return {};
}

bool RecordingShell::can_start_installers() {
    std::lock_guard lock(mutex_);
    return installers_supported;
}

// A refusal is answered on the calling thread; only the rest waits for the main thread. Unlike
// request_exit, this drops the windows outside run too and sets no exit code, so the loop there
// goes on.
Result<void> RecordingShell::restart_into(const std::filesystem::path& launcher) {
    {
        std::lock_guard lock(mutex_);
        auto recorded = record("restart_into", launcher.string(), false);
        if (!recorded) return recorded;
    }
    return call([this, launcher]() -> Result<void> {
        exit_cleanups_.run_once();
        // The windows' hooks may hold the shell: they go once it is unlocked.
        std::map<std::string, RecordedWindow> closing;
        std::lock_guard lock(mutex_);
        closing.swap(windows_);
        restarted_into_ = launcher;
        return {};
    });
}

std::optional<std::filesystem::path> RecordingShell::restarted_into() const {
    std::lock_guard lock(mutex_);
    return restarted_into_;
}

}  // namespace nimbra::platform
