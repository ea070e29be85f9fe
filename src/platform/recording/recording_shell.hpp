#pragma once
// A window shell that keeps windows as plain records and logs every request,
// so the portable core can be tested without a display. Thread-safe: worker
// threads of the code under test may call it. Work posted with
// run_on_main_thread runs at once on the calling thread.

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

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
};

struct InstallerStart {
    std::filesystem::path file;
    std::string parameters;
};

class RecordingShell final : public Shell {
public:
    // --- what the test sets up ---
    std::optional<Monitor> monitor = Monitor{{0, 0, 1920, 1080}, 1.0};
    std::optional<std::filesystem::path> roaming_folder;
    // Operation names ("show", "maximise", "is_maximised", "open_in_browser",
    // "create_window", ...) that answer with an error.
    std::set<std::string> failing;
    // What can_start_installers answers: a Windows backend by default.
    bool installers_supported = true;

    // --- what the test reads back ---
    // Every request, in order, as "<operation> <label-or-argument>".
    [[nodiscard]] std::vector<std::string> calls() const;
    [[nodiscard]] std::vector<std::string> opened_urls() const;
    [[nodiscard]] std::vector<InstallerStart> installer_starts() const;
    [[nodiscard]] std::optional<RecordedWindow> window(const std::string& label) const;
    [[nodiscard]] std::optional<int> exit_code() const;
    [[nodiscard]] bool cleaned_up() const;
    void clear_calls();
    // Drops every window with its hook, and the exit clean-ups. Both can hold
    // application handles that hold this shell, so a test ends with this to
    // free them.
    void forget_windows();

    // Adds a window as if created, showing `url`.
    void add_window(const std::string& label, const std::string& url);
    // Makes a window show another page, as a committed navigation would.
    void set_current_url(const std::string& label, const std::string& url);
    // Offers a navigation to the window's hook, as the web view would; true
    // when the navigation may proceed.
    bool navigate(const std::string& label, const std::string& url);

    // --- Shell ---
    // Runs the set-up hook and answers the exit code requested, else 0.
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
    Result<void> evaluate_script(const std::string& label, const std::string& script) override;
    std::optional<Monitor> primary_monitor() override;
    void run_on_main_thread(std::function<void()> work) override;
    Result<void> request_exit(int code) override;
    void cleanup_before_exit() override;
    void add_exit_cleanup(std::function<void()> work) override;
    Result<void> open_in_browser(const std::string& url) override;
    std::optional<std::filesystem::path> roaming_data_folder() override;
    Result<void> start_installer(const std::filesystem::path& file,
                                 const std::string& parameters) override;
    bool can_start_installers() override;

    RunHooks hooks;  // as handed to run()

private:
    // Runs the exit clean-ups once, unlocked: they may call back into the shell.
    void run_exit_cleanups();
    // Records the call; answers with an error when the operation is failing
    // or (for window requests) the window does not exist.
    Result<void> record(const std::string& operation, const std::string& argument,
                        bool needs_window);

    mutable std::mutex mutex_;
    std::map<std::string, RecordedWindow> windows_;
    std::vector<std::string> calls_;
    std::vector<std::string> opened_urls_;
    std::vector<InstallerStart> installer_starts_;
    std::optional<int> exit_code_;
    bool cleaned_up_ = false;
    std::vector<std::function<void()>> exit_cleanups_;
};

}  // namespace nimbra::platform
