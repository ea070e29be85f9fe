#pragma once
// One window of the shell: a GtkWindow holding one WebKit web view, built
// from a WindowSpec. Main thread only; the shell carries requests here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/result.hpp"
#include "platform/engine_recovery.hpp"
#include "platform/gtk/drag_region.hpp"
#include "platform/gtk/engine_watch.hpp"
#include "platform/gtk/engine_pages.hpp"
#include "platform/gtk/first_load.hpp"
#include "platform/gtk/offline_notice.hpp"
#include "platform/gtk/page_commands.hpp"
#include "platform/gtk/page_navigation.hpp"
#include "platform/gtk/page_zoom_input.hpp"
#include "platform/gtk/renderer_fallback.hpp"
#include "platform/gtk/resize_borders.hpp"
#include "platform/gtk/transparency.hpp"
#include "platform/gtk/web_environment.hpp"
#include "platform/shell.hpp"
#include "platform/window_fit.hpp"

namespace nimbra::platform::gtk {

class NativeWindow {
public:
    // Called for every close request (window manager, Alt+F4); the window
    // itself does nothing about it.
    using CloseRequested = std::function<void()>;
    // Called for Ctrl+Q in a window whose description asks for it.
    using QuitRequested = std::function<void()>;
    // Called when the web process of a window that does not recover from
    // engine faults ended or stopped answering: the shell closes it.
    using EngineFailed = std::function<void()>;
    // Called on the second early crash of a recovering window's web process
    // (renderer_fallback.hpp): true when the program starts again with the
    // DMA-BUF renderer off, so that the window need not recover.
    using RendererFallback = std::function<bool()>;

    // Builds the window, shows it when the description says so and starts loading
    // the description's address. `related` (may be null): a view whose web
    // process the new view shares.
    [[nodiscard]] static Result<std::unique_ptr<NativeWindow>> create(
        WindowSpec description, WebEnvironment& web, WebKitWebView* related, CloseRequested close_requested,
        QuitRequested quit_requested, EngineFailed engine_failed = {}, RendererFallback renderer_fallback = {});
    ~NativeWindow();  // destroys the window and its web view
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    [[nodiscard]] std::string current_url() const { return navigation_->committed_uri(); }
    [[nodiscard]] WebKitWebView* web_view() const { return view_; }
    void show();
    void hide();
    void minimise();
    void unminimise();
    void maximise();
    void unmaximise();
    [[nodiscard]] bool is_maximised() const;
    // Raises it and gives it the keyboard focus, with a fresh X server
    // timestamp so that the window manager's focus-stealing rules allow it.
    void focus();
    void evaluate_script(const std::string& script);
    // Loads the description's address afresh, whatever the view shows; the
    // user asked, so the count of automatic recoveries starts afresh.
    void reload();
    // Loads the description's address again without the user: the count
    // of recoveries goes on.
    void recover();
    // Whether the start-up script ran in the document shown now
    // (platform/page_reload.hpp).
    [[nodiscard]] bool startup_script_ran() const;
    // Asks the page whether it may be left (its beforeunload handlers):
    // `let_go` runs when it may, `asked_user` when the engine puts the
    // page's question to the user. Nothing runs when the user stays. A
    // second ask replaces the first's callbacks.
    void ask_to_leave(std::function<void()> let_go, std::function<void()> asked_user);
    // Runs `work` on the main thread once the first page has loaded (first_load.hpp).
    void after_first_load(std::function<void()> work) { first_load_->then(std::move(work)); }

private:
    NativeWindow(WindowSpec description, CloseRequested close_requested, QuitRequested quit_requested,
                 EngineFailed engine_failed, RendererFallback renderer_fallback);
    void engine_fault(EngineFault fault);
    static gboolean on_recovery_due(gpointer self);
    void build(WebEnvironment& web, WebKitWebView* related);
    void place_initially(const FittedWindow& fitted);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_first_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
    static void on_page_let_go(WebKitWebView* view, gpointer self);
    static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);

    WindowSpec spec_;
    CloseRequested close_requested_;
    QuitRequested quit_requested_;
    EngineFailed engine_failed_;
    RendererFallback renderer_fallback_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageNavigation> navigation_;
    std::unique_ptr<EnginePages> engine_pages_;
    std::unique_ptr<PageCommands> page_commands_;  // with command markers only
    std::unique_ptr<DragRegion> drag_region_;
    std::unique_ptr<OfflineNotice> offline_notice_;
    std::unique_ptr<EngineWatch> engine_watch_;
    std::unique_ptr<FirstLoad> first_load_;
    RecoveryBudget recoveries_;  // a window that recovers from engine faults
    EarlyCrashes early_crashes_{EarlyCrashes::Clock::now()};
    guint recovery_due_ = 0;     // the next turn's load of the page, or notice
    bool recovery_shows_notice_ = false;
    // A resizable frameless window's.
    std::unique_ptr<ResizeBorders> resize_borders_;
    std::unique_ptr<PageZoomInput> page_zoom_;
    std::unique_ptr<Transparency> transparency_;  // for a transparent window
    gulong load_on_map_ = 0;  // until the first map, for a view that loads then
    // While a question whether the page may be left is open.
    std::function<void()> let_go_;
    std::function<void()> asked_user_;
    // Where the window was when it was hidden: the window manager may place a
    // re-shown window anew.
    std::optional<std::pair<int, int>> hidden_at_;
};

}  // namespace nimbra::platform::gtk
