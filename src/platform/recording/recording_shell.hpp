#pragma once
// A window shell that keeps windows as plain records and logs every request,
// so the portable core can be tested without a display. It keeps the threads
// of the Shell contract, so that a test sees what the program would: the
// thread that made it is the main thread, where requests run at once. Work
// from run_on_main_thread, and requests from other threads, wait in a queue
// until the test runs it where the event loop would (run_posted,
// run_posted_until); queries and create_window from other threads wait for
// that too.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "platform/exit_cleanups.hpp"
#include "platform/shell.hpp"

namespace nimbra::platform {

struct RecordedWindow {
    WindowSpec description;
    std::string current_url;
    bool visible = true;
    bool minimised = false;
    bool maximised = false;
    bool focused = false;
    std::vector<std::string> scripts;  // evaluated, in order
    int reloads = 0;
};

struct InstallerStart {
    std::filesystem::path file;
    std::string parameters;
};

class RecordingShell final : public Shell {
public:
    // --- what the test sets up ---
    std::optional<Monitor> monitor = Monitor{{0, 0, 1920, 1080}, 1.0, std::nullopt};
    std::optional<std::filesystem::path> roaming_folder;
    // Operation names ("show", "maximise", "is_maximised", "open_in_browser",
    // "create_window", ...) that answer with an error.
    std::set<std::string> failing;
    // What can_start_installers answers: a Windows backend by default.
    bool installers_supported = true;
    // Whether run() goes on running posted work until an exit is requested,
    // as a real event loop does. Off, run() answers 0 once the set-up and the
    // work it posted are done, so that a test can look at a started program.
    bool run_waits_for_exit = false;

    // --- the test's event loop (main thread only) ---
    // Runs the queued work, and the work that queues, until none is left;
    // answers how much ran.
    std::size_t run_posted();
    // Runs queued work as it arrives, while other threads of the code under
    // test work, until `done` holds; then runs what is still queued. False
    // when `done` still fails after `timeout`.
    bool run_posted_until(const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // --- what the test reads back ---
    // Every request, in order, as "<operation> <label-or-argument>".
    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] std::vector<std::string> opened_urls() const;
    [[nodiscard]] std::vector<InstallerStart> installer_starts() const;
    [[nodiscard]] std::optional<RecordedWindow> window(const std::string& label) const;
    [[nodiscard]] std::optional<int> exit_code() const;
    [[nodiscard]] bool cleaned_up() const;
    void clear_calls();
    // Drops every window with its hook, the exit clean-ups, the queued work
    // and the run hooks. All can hold application handles that hold this
    // shell, so a test ends with this to free them.
    void forget_windows();

    // Adds a window as if created, showing `url`.
    void add_window(const std::string& label, const std::string& url);
    // Makes a window show another page, as a committed navigation would.
    void set_current_url(const std::string& label, const std::string& url);
    // Who asks for a navigation, as a web view tells them apart.
    enum class Started {
        by_top_document,  // the top-level document, for itself
        otherwise,        // a frame, a new window, a redirect, another page
    };
    // Offers a navigation to the window, as the web view would; true when
    // it may proceed. A navigation to one of the window's command markers
    // never proceeds: started by the top document, it goes to page_command
    // with the page shown now as the sender, as the page command script
    // would send it; started otherwise, it is cancelled and nothing runs.
    // Any other navigation goes to the hook.
    bool navigate(const std::string& label, const std::string& url,
                  Started started = Started::by_top_document);

    // --- Shell ---
    // Runs the set-up hook and the posted work (see run_waits_for_exit), and
    // answers the exit code requested, else 0.
    Result<int> run(RunHooks hooks) override;
    Result<void> create_window(WindowSpec description) override;
    bool has_window(const std::string& label) override;
    std::vector<std::string> window_labels() override;
    std::optional<std::string> current_url(const std::string& label) override;
    Result<void> show(const std::string& label) override;
    Result<void> hide(const std::string& label) override;
    Result<void> minimise(const std::string& label) override;
    Result<void> unminimise(const std::string& label) override;
    Result<void> maximise(const std::string& label) override;
    Result<void> unmaximise(const std::string& label) override;
    Result<bool> is_maximised(const std::string& label) override;
    Result<void> focus(const std::string& label) override;
    Result<void> close(const std::string& label) override;
    Result<void> reload(const std::string& label) override;
    Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    std::optional<Monitor> primary_monitor() override;
    void run_on_main_thread(std::function<void()> work) override;
    // In run(), as with a real shell: the exit clean-ups run, the windows go
    // and run() answers `code`. Before the loop, where a real shell ends the
    // process, the clean-ups run and the windows stay as the process left
    // them, for the test to read beside exit_code().
    Result<void> request_exit(int code) override;
    void cleanup_before_exit() override;
    void add_exit_cleanup(std::function<void()> work) override;
    Result<void> open_in_browser(const std::string& url) override;
    std::optional<std::filesystem::path> roaming_data_folder() override;
    Result<void> start_installer(const std::filesystem::path& file,
                                 const std::string& parameters) override;
    bool can_start_installers() override;
    // Records "restart_into <launcher>" and, unless "restart_into" is
    // failing, does what a real shell does before its exec: the exit
    // clean-ups run and the windows go.
    Result<void> restart_into(const std::filesystem::path& launcher) override;
    [[nodiscard]] std::optional<std::filesystem::path> restarted_into() const;

    RunHooks hooks;  // as handed to run()

private:
    [[nodiscard]] bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
    void post(std::function<void()> work);
    // Runs `work` on the main thread and gives its answer: at once there,
    // else once the test runs the queue, which this thread waits for.
    template <class Work>
    auto call(Work work) -> std::invoke_result_t<Work&>;
    // Takes the next queued work, waiting up to `patience` for some.
    std::function<void()> next_posted(std::chrono::milliseconds patience);
    // A window request: carried out now on the main thread (its real
    // outcome), else queued (success at once).
    Result<void> request(const std::string& operation, const std::string& label,
                         std::function<void(RecordedWindow&)> effect);
    // Records the call; answers with an error when the operation is failing
    // or (for window requests) the window does not exist.
    Result<void> record(const std::string& operation, const std::string& argument,
                        bool needs_window);

    const std::thread::id main_thread_ = std::this_thread::get_id();
    std::mutex posted_mutex_;
    std::condition_variable work_posted_;
    std::deque<std::function<void()>> posted_;

    mutable std::mutex mutex_;
    std::map<std::string, RecordedWindow> windows_;
    std::vector<std::string> calls_;
    std::vector<std::string> opened_urls_;
    std::vector<InstallerStart> installer_starts_;
    std::optional<int> exit_code_;
    std::optional<std::filesystem::path> restarted_into_;
    bool loop_running_ = false;  // in run()
    bool cleaned_up_ = false;
    ExitCleanups exit_cleanups_;
};

}  // namespace nimbra::platform
