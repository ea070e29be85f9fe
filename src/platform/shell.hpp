#pragma once
// The window shell: everything the portable core asks of windows, web views,
// the event loop, the system opener and the per-user folders. One backend per
// platform implements it (gtk/, win32/); recording/ holds the test double.
//
// Threads: every operation may be called from any thread. Requests (show,
// hide, evaluate, close, ...) made off the main thread are posted to the event
// loop and return at once with success; made on the main thread they run
// immediately and report the real outcome. Queries and create_window made off
// the main thread wait for the event loop to answer.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace nimbra::platform {

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

struct PhysicalRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The monitor holding the desktop point (0, 0), in physical pixels.
struct Monitor {
    PhysicalRect rect;
    double scale_factor = 1.0;
    // The part of it that panels and docks leave free, from a backend whose
    // desktop keeps its panels above other windows (X11: _NET_WORKAREA), so
    // that what must stay visible is placed inside it. Absent: the backend
    // places by the full rectangle.
    std::optional<PhysicalRect> work_area;
};

// How a transparent window is drawn where the screen cannot show
// transparency (X11 without a compositing manager, which shows transparent
// pixels as black): opaque in this colour, its corners cut round.
struct OpaqueLook {
    std::uint32_t rgb = 0x000000;  // 0xRRGGBB
    double corner_radius = 0;      // logical pixels
};

// Sees every navigation of a window's top-level document before it starts,
// the first load included, with the target's serialised URL. Runs on the main
// thread; false cancels the navigation.
using NavigationHook = std::function<bool(const std::string& url)>;

// A page command that the top-level document asked for: `sender_url` is the
// address of the document that navigated, `url` the command address it
// navigated to. Runs on the main thread.
using PageCommand = std::function<void(const std::string& sender_url, const std::string& url)>;

// Sees a page's request for a window of its own, with the target's
// serialised URL; main thread. The request never gets a window.
using NewWindowHook = std::function<void(const std::string& url)>;

// A web-view window, described as plain data. Defaults are the shell's.
struct WindowSpec {
    std::string label;
    std::string url;
    std::string title;
    LogicalSize inner_size{800, 600};
    std::optional<double> min_width;
    std::optional<double> min_height;
    std::optional<LogicalPosition> position;  // ignored when centered
    bool centered = false;                    // on the primary monitor
    bool decorations = true;
    bool shadow = true;
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;        // no task-bar or pager entry
    bool focus_on_show = true;        // false: showing it never takes the focus
    bool transparent = false;         // window and web view
    OpaqueLook opaque_look;           // a transparent window where it cannot be one
    bool on_every_workspace = false;  // stays in sight when the user switches workspace
    bool visible = true;
    // Injected at document start, top-level frame only. Empty for none.
    std::string startup_script;
    // The origin whose documents the start-up script serves (it checks
    // location.origin itself): where it ran, the page reloads itself on the
    // reload keys (platform/page_reload.hpp).
    std::string startup_script_origin;
    NavigationHook navigation_hook;  // empty: every navigation proceeds
    // Page commands (page_command_script.hpp): an address that carries one
    // of `command_markers` is a command address. The shell runs the page
    // command script in the window's top-level document and hands each of
    // its messages from the top-level document to `page_command`, the sender
    // as the page's own script world reports it. Every navigation to a
    // command address that reaches the shell as a navigation (a frame's, a
    // new window's, a redirect, one a frame forces on the top) is cancelled
    // without running anything and without the navigation hook. Empty
    // markers: no address is a command address.
    std::vector<std::string> command_markers;
    PageCommand page_command;
    // Requests of the window's pages and frames for a new window
    // (target=_blank, window.open; a script's only with the user gesture
    // the engine asks for) to an address that is not a command address.
    // None ever gets a window. Empty: the request goes to navigation_hook
    // instead, whose answer is not read.
    NewWindowHook new_window_hook;
    // Pages of this origin may drag the window by its marked regions and
    // toggle maximisation with a double press. Empty: no page may. The
    // shell's own offline notice may too, in a window that shows it.
    std::string drag_region_origin;
    // When `url` cannot be reached at all (name resolution, connection, TLS,
    // time-out), the window shows the shell's offline notice, with a frame
    // of its own to move and close it by, and tries `url` again when the
    // network comes back and on a backoff timer until it loads.
    bool offline_notice = false;
    // When the window's web process ends abnormally or stops answering
    // (engine_recovery.hpp), true: the window loads `url` again, shown or
    // hidden, at most automatic_recoveries times in recovery_window; the
    // next fault shows the notice that the page stopped working, until
    // reload. False: the window closes, as close() would.
    bool recovers_from_engine_faults = false;
    // F5 and Ctrl+R (with or without Shift) reload the page by the rule of
    // platform/page_reload.hpp: where the start-up script ran they reach the
    // page, whose script reloads it; anywhere else the shell loads `url`
    // afresh (see reload).
    bool reload_keys = false;
    // Ctrl+Q ends the program, as request_exit(0) does.
    bool quit_key = false;
    // Ctrl+plus (or Ctrl+=), Ctrl+minus and Ctrl+0 step the page's zoom
    // (page_zoom.hpp) when the page leaves the key alone (a keydown handler
    // that calls preventDefault keeps it), and so does Ctrl+scroll. The zoom
    // holds across the window's loads for the rest of the run.
    bool zoom_keys = false;
};

// What the event loop hands to the program.
struct RunHooks {
    // Once, on the main thread, when the loop is ready and before any window
    // exists. It ends the process through request_exit when it fails.
    std::function<void()> setup;
    // Every close request of every window, before it closes; true cancels it.
    std::function<bool(const std::string& label)> close_requested;
};

// How long a page may take to answer whether it may be left.
inline constexpr std::chrono::seconds page_answer_wait{5};

class Shell {
public:
    virtual ~Shell() = default;

    // Runs the event loop on the calling (main) thread until an exit is
    // requested, and answers the exit status asked for; an error when the
    // loop cannot start. The caller ends the process with it.
    [[nodiscard]] virtual Result<int> run(RunHooks hooks) = 0;

    // Windows, by label.
    [[nodiscard]] virtual Result<void> create_window(WindowSpec description) = 0;
    [[nodiscard]] virtual bool has_window(const std::string& label) = 0;
    [[nodiscard]] virtual std::vector<std::string> window_labels() = 0;
    // The address of the page the window shows now (its committed document).
    [[nodiscard]] virtual std::optional<std::string> current_url(const std::string& label) = 0;
    virtual Result<void> show(const std::string& label) = 0;
    virtual Result<void> hide(const std::string& label) = 0;
    virtual Result<void> minimise(const std::string& label) = 0;
    virtual Result<void> unminimise(const std::string& label) = 0;
    virtual Result<void> maximise(const std::string& label) = 0;
    virtual Result<void> unmaximise(const std::string& label) = 0;
    [[nodiscard]] virtual Result<bool> is_maximised(const std::string& label) = 0;
    virtual Result<void> focus(const std::string& label) = 0;
    // Closes and destroys the window (no close request is raised for it).
    virtual Result<void> close(const std::string& label) = 0;
    // Loads the window's own address (its description's `url`) afresh,
    // whatever it shows now: an error page or a notice included. The user
    // asked for it: a window that recovers from engine faults starts its
    // count of recoveries afresh.
    virtual Result<void> reload(const std::string& label) = 0;
    // Whether the window's start-up script ran in the document it shows now
    // (platform/page_reload.hpp); false without such a window. A backend
    // that cannot tell answers false, and the shell's own reload serves.
    [[nodiscard]] virtual bool startup_script_ran(const std::string& label) {
        (void)label;
        return false;
    }
    // Fire and forget: the script's result is never read.
    virtual Result<void> evaluate_script(const std::string& label, const std::string& script) = 0;

    [[nodiscard]] virtual std::optional<Monitor> primary_monitor() = 0;

    // Event loop.
    virtual void run_on_main_thread(std::function<void()> work) = 0;
    // Runs `work` on the main thread once the window's first page has loaded
    // (or failed, or taken long), for start-up work that the first paint
    // does not need; without such a window, on the next turn of the loop.
    // A backend that cannot tell runs it on the next turn.
    virtual void after_first_load(const std::string& label, std::function<void()> work) {
        (void)label;
        run_on_main_thread(std::move(work));
    }
    // The one way the program ends itself: runs the exit clean-ups, closes
    // the windows and ends the loop, so that run() answers `code`. Before the
    // loop runs, it ends the process with `code` at once.
    virtual Result<void> request_exit(int code) = 0;
    // Asks the page of every window whether it may be left before the
    // program ends or restarts: the engine runs the pages' beforeunload
    // handlers and, where one asks, puts its own question to the user.
    // `agreed` then runs on the main thread, once every page agreed, or once
    // a page has not answered within page_answer_wait (a hung script does
    // not keep Nimbra from ending; a question on screen is an answer, and is
    // waited for). When the user chose to stay, `agreed` never runs and the
    // program goes on; a later request asks again. Any thread; returns at
    // once. A backend that cannot ask runs `agreed` at once, on the caller's
    // thread.
    virtual void when_pages_let_go(std::function<void()> agreed) { agreed(); }
    // Removes the tray icon and hides every window, for an exit outside the loop.
    virtual void cleanup_before_exit() = 0;
    // Ends the process at once with `code`, outside the event loop and
    // without closing anything: for a caller whose request_exit could not
    // be made, after cleanup_before_exit. Never returns from a real shell.
    virtual void exit_process(int code) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    // Adds work (removing the tray icon, say) that runs once on the main thread
    // when the process ends through request_exit or cleanup_before_exit,
    // before the windows go, in the order added.
    virtual void add_exit_cleanup(std::function<void()> work) = 0;

    // System services.
    // Hands an address to the user's default browser.
    virtual Result<void> open_in_browser(const std::string& url) = 0;
    // The per-user roaming application data folder, asked afresh every time.
    [[nodiscard]] virtual std::optional<std::filesystem::path> roaming_data_folder() = 0;
    // Starts an installer: `file` with the `parameters` command-line text.
    virtual Result<void> start_installer(const std::filesystem::path& file,
                                         const std::string& parameters) = 0;
    // Replaces this process with `launcher` (started with no arguments), for
    // a program whose new version was just installed: the exit clean-ups run
    // (the tray icon goes), the windows go, the single-instance lock is let
    // go of, and the launcher is executed in place of this process, so that
    // it starts as the one instance rather than handing over to this one.
    // Answers only when it failed: before anything was torn down when the
    // launcher cannot be executed (the program goes on as it was), or after
    // the exec itself failed (the process has no windows left and ends with
    // status 0 as the loop stops). Any thread.
    virtual Result<void> restart_into(const std::filesystem::path& launcher) {
        (void)launcher;
        return fail(ErrorKind::unsupported, "restarting is not supported on this system");
    }
    // Whether start_installer can run the update packages the maker
    // publishes (Windows executables and MSI packages). Only a backend that
    // can says so.
    [[nodiscard]] virtual bool can_start_installers() { return false; }
};

}  // namespace nimbra::platform
