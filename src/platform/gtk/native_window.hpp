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
#include "platform/gtk/drag_region.hpp"
#include "platform/gtk/offline_notice.hpp"
#include "platform/gtk/page_navigation.hpp"
#include "platform/gtk/page_zoom_input.hpp"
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

    // Builds the window, shows it when the description says so and starts loading
    // the description's address. `related` (may be null): a view whose web
    // process the new view shares.
    [[nodiscard]] static Result<std::unique_ptr<NativeWindow>> create(WindowSpec description, WebEnvironment& web,
                                                                      WebKitWebView* related,
                                                                      CloseRequested close_requested,
                                                                      QuitRequested quit_requested);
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
    // Loads the description's address afresh, whatever the view shows.
    void reload();

private:
    NativeWindow(WindowSpec description, CloseRequested close_requested, QuitRequested quit_requested);
    void build(WebEnvironment& web, WebKitWebView* related);
    void place_initially(const FittedWindow& fitted);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_first_map(GtkWidget* widget, GdkEvent* event, gpointer self);
    static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);

    WindowSpec spec_;
    CloseRequested close_requested_;
    QuitRequested quit_requested_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PageNavigation> navigation_;
    std::unique_ptr<DragRegion> drag_region_;
    std::unique_ptr<OfflineNotice> offline_notice_;
    // A resizable frameless window's.
    std::unique_ptr<ResizeBorders> resize_borders_;
    std::unique_ptr<PageZoomInput> page_zoom_;
    std::unique_ptr<Transparency> transparency_;  // for a transparent window
    gulong load_on_map_ = 0;  // until the first map, for a view that loads then
    // Where the window was when it was hidden: the window manager may place a
    // re-shown window anew.
    std::optional<std::pair<int, int>> hidden_at_;
};

}  // namespace nimbra::platform::gtk
