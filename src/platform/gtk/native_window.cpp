#include "platform/gtk/native_window.hpp"

#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/gtk/monitor.hpp"
#include "platform/gtk/web_view.hpp"
#include "platform/gtk/window_keys.hpp"
#include "platform/local_assets/local_assets.hpp"
#include "platform/page_reload.hpp"

namespace nimbra::platform::gtk {
namespace {

// Rounds to the nearest whole pixel, halves away from zero: 799.5 becomes 800, where a bare cast
// would give 799.
int logical(double value) { return static_cast<int>(std::lround(value)); }

// Window managers may refuse the focus to a request with no time or an old one. Outside an event
// GTK has no time to offer, so the X server is asked; a window not yet realised, or not on X,
// falls back to GDK_CURRENT_TIME.
guint32 fresh_timestamp(GtkWindow* window) {
    const guint32 event_time = gtk_get_current_event_time();
    if (event_time != GDK_CURRENT_TIME) return event_time;
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    if (native != nullptr && GDK_IS_X11_WINDOW(native)) return gdk_x11_get_server_time(native);
    return GDK_CURRENT_TIME;
}

// What the view would hear if the pointer left it: a window that is hidden
// under the pointer hears nothing, and the page kept its hover states (a
// close button stayed red when the window came back). WebKit moves the
// page's pointer to the point of the leave, outside the view.
void tell_page_pointer_left(WebKitWebView* view) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(view));
    if (native == nullptr) return;
    GdkEvent* event = gdk_event_new(GDK_LEAVE_NOTIFY);
    event->crossing.window = GDK_WINDOW(g_object_ref(native));
    event->crossing.send_event = TRUE;
    event->crossing.time = gtk_get_current_event_time();
    event->crossing.x = -1;
    event->crossing.y = -1;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(native)))
        gdk_event_set_device(event, gdk_seat_get_pointer(seat));
    gtk_widget_event(GTK_WIDGET(view), event);
    gdk_event_free(event);
}

}  // namespace

NativeWindow::NativeWindow(WindowSpec description, CloseRequested close_requested, QuitRequested quit_requested,
                           EngineFailed engine_failed, RendererFallback renderer_fallback)
    : spec_(std::move(description)),
      close_requested_(std::move(close_requested)),
      quit_requested_(std::move(quit_requested)),
      engine_failed_(std::move(engine_failed)),
      renderer_fallback_(std::move(renderer_fallback)) {}

Result<std::unique_ptr<NativeWindow>> NativeWindow::create(WindowSpec description, WebEnvironment& web,
                                                           WebKitWebView* related, CloseRequested close_requested,
                                                           QuitRequested quit_requested, EngineFailed engine_failed,
                                                           RendererFallback renderer_fallback) {
    if (description.label.empty()) return fail(ErrorKind::invalid_input, "a window needs a label");
    // WebKit takes the start-up script as a C string: a NUL would cut it short.
    if (description.startup_script.find('\0') != std::string::npos)
        return fail(ErrorKind::invalid_input, "the start-up script holds a NUL byte");
    std::unique_ptr<NativeWindow> window(new NativeWindow(std::move(description), std::move(close_requested),
                                                          std::move(quit_requested), std::move(engine_failed),
                                                          std::move(renderer_fallback)));
    window->build(web, related);
    return window;
}

void NativeWindow::build(WebEnvironment& web, WebKitWebView* related) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = GTK_WINDOW(widget);
    gtk_window_set_title(window_, spec_.title.c_str());
    // Tests and window-manager rules tell the windows apart by their role.
    gtk_window_set_role(window_, spec_.label.c_str());
    gtk_window_set_decorated(window_, spec_.decorations);
    gtk_window_set_keep_above(window_, spec_.always_on_top);
    gtk_window_set_skip_taskbar_hint(window_, spec_.skip_taskbar);
    gtk_window_set_skip_pager_hint(window_, spec_.skip_taskbar);
    if (!spec_.focus_on_show) {
        gtk_window_set_focus_on_map(window_, FALSE);
        gtk_window_set_accept_focus(window_, FALSE);
    }
    if (spec_.on_every_workspace) gtk_window_stick(window_);

    const auto view = web_view_for(web, related, spec_);
    view_ = view.get();
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view_));  // the window holds it from here
    if (spec_.transparent) transparency_ = std::make_unique<Transparency>(window_, view_, spec_.opaque_look);

    // The work area wins over the asked size and the minimum: at GDK_SCALE=2
    // a 1920x1080 screen is 960x540 here, lower than the main window's
    // minimum, and a window taller than the screen cannot be reached.
    FitRect area{};
    if (const auto monitor = primary_logical_monitor())
        area = {monitor->work_area.x, monitor->work_area.y, monitor->work_area.width, monitor->work_area.height};
    const auto fitted = fit_window({logical(spec_.inner_size.width), logical(spec_.inner_size.height),
                                    logical(spec_.min_width.value_or(0)), logical(spec_.min_height.value_or(0)),
                                    spec_.centered},
                                   area);
    if (spec_.resizable) {
        gtk_window_set_default_size(window_, fitted.width, fitted.height);
    } else {
        gtk_widget_set_size_request(GTK_WIDGET(view_), fitted.width, fitted.height);
        gtk_window_set_resizable(window_, FALSE);
    }
    if (spec_.min_width || spec_.min_height) {
        GdkGeometry hints{};
        hints.min_width = std::max(fitted.min_width, 1);
        hints.min_height = std::max(fitted.min_height, 1);
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    place_initially(fitted);

    // Before the offline notice, which may take a failure for itself.
    engine_pages_ = std::make_unique<EnginePages>(view_);
    navigation_ = std::make_unique<PageNavigation>(view_, spec_.navigation_hook, spec_.command_markers,
                                                   spec_.new_window_hook);
    if (!spec_.command_markers.empty() && spec_.page_command) {
        web.add_page_script(webkit_web_view_get_page_id(view_), PageCommands::page_script(spec_.command_markers));
        page_commands_ =
            std::make_unique<PageCommands>(view_, spec_.command_markers, spec_.page_command,
                                           [navigation = navigation_.get()] { return navigation->committed_uri(); });
    }
    if (!spec_.drag_region_origin.empty()) {
        drag_region_ =
            std::make_unique<DragRegion>(window_, view_, spec_.drag_region_origin, spec_.offline_notice,
                                         [navigation = navigation_.get()] { return navigation->committed_uri(); });
    }
    if (spec_.offline_notice)
        offline_notice_ = std::make_unique<OfflineNotice>(window_, view_, spec_.url, !spec_.decorations);
    engine_watch_ = std::make_unique<EngineWatch>(view_, [this](EngineFault fault) { engine_fault(fault); });
    first_load_ = std::make_unique<FirstLoad>(view_);
    if (spec_.resizable && !spec_.decorations) resize_borders_ = std::make_unique<ResizeBorders>(window_);
    if (spec_.zoom_keys) page_zoom_ = std::make_unique<PageZoomInput>(view_);
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), this);
    if (spec_.reload_keys || spec_.quit_key)
        g_signal_connect(widget, "key-press-event", G_CALLBACK(on_key_press), this);

    gtk_widget_show(GTK_WIDGET(view_));
    if (spec_.visible && related != nullptr) {
        // A view that shares a web process loads once its window is mapped:
        // mapped while its page was loading, it held the page's commit up
        // for about half a second, one card in two.
        gtk_widget_show(widget);
        load_on_map_ = g_signal_connect(widget, "map-event", G_CALLBACK(on_first_map), this);
        return;
    }
    if (spec_.visible) gtk_widget_show(widget);
    webkit_web_view_load_uri(view_, spec_.url.c_str());
}

// Disconnects itself first: a later hide and show maps the window again, and that must not reload
// the page.
gboolean NativeWindow::on_first_map(GtkWidget* widget, GdkEvent*, gpointer self) {
    auto* window = static_cast<NativeWindow*>(self);
    g_signal_handler_disconnect(widget, window->load_on_map_);
    window->load_on_map_ = 0;
    webkit_web_view_load_uri(window->view_, window->spec_.url.c_str());
    return FALSE;
}

void NativeWindow::place_initially(const FittedWindow& fitted) {
    if (spec_.centered) {
        if (fitted.x && fitted.y) {
            gtk_window_move(window_, *fitted.x, *fitted.y);
        } else {
            gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        }
    } else if (spec_.position) {
        gtk_window_move(window_, logical(spec_.position->x), logical(spec_.position->y));
    }
}

NativeWindow::~NativeWindow() {
    page_zoom_.reset();
    if (recovery_due_ != 0) g_source_remove(recovery_due_);
    first_load_.reset();
    engine_watch_.reset();
    resize_borders_.reset();
    transparency_.reset();
    offline_notice_.reset();
    drag_region_.reset();
    page_commands_.reset();
    navigation_.reset();
    engine_pages_.reset();
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
}

void NativeWindow::show() {
    if (gtk_widget_get_visible(GTK_WIDGET(window_))) return;
    // A window manager may place a window afresh each time it is mapped; moving it first asks for
    // its old place.
    if (hidden_at_) gtk_window_move(window_, hidden_at_->first, hidden_at_->second);
    gtk_widget_show(GTK_WIDGET(window_));
}

void NativeWindow::hide() {
    if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return;
    int x = 0;
    int y = 0;
    gtk_window_get_position(window_, &x, &y);
    hidden_at_ = std::pair{x, y};
    tell_page_pointer_left(view_);
    gtk_widget_hide(GTK_WIDGET(window_));
}

void NativeWindow::minimise() {
    // Minimised, it loses the pointer as a hidden window does.
    tell_page_pointer_left(view_);
    gtk_window_iconify(window_);
}
void NativeWindow::unminimise() { gtk_window_deiconify(window_); }
void NativeWindow::maximise() { gtk_window_maximize(window_); }
void NativeWindow::unmaximise() { gtk_window_unmaximize(window_); }

// The window manager carries out a maximise request in its own time, so an answer right after
// maximise() may still be the old state.
bool NativeWindow::is_maximised() const { return gtk_window_is_maximized(window_) != FALSE; }

void NativeWindow::focus() {
    // A window that never takes the focus is only raised.
    if (!spec_.focus_on_show && !gtk_window_get_accept_focus(window_)) {
        if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_raise(native);
        return;
    }
    gtk_window_present_with_time(window_, fresh_timestamp(window_));
}

void NativeWindow::evaluate_script(const std::string& script) {
    // The length is passed, so the script does not end at a NUL. With no callback, its result and
    // any error are dropped.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

void NativeWindow::reload() {
    recoveries_.user_retried();
    webkit_web_view_load_uri(view_, spec_.url.c_str());
}

void NativeWindow::recover() { webkit_web_view_load_uri(view_, spec_.url.c_str()); }

// A window that does not recover (a card, which shares the main window's
// process) goes, and says nothing: the window that recovers tells the fault.
void NativeWindow::engine_fault(EngineFault fault) {
    if (!spec_.recovers_from_engine_faults) {
        if (engine_failed_) engine_failed_();
        return;
    }
    std::fprintf(stderr, "%s\n", engine_fault_line(fault).c_str());
    std::fflush(stderr);
    const auto now = RecoveryBudget::Clock::now();
    if (fault == EngineFault::crashed && early_crashes_.crashed(now) && renderer_fallback_ && renderer_fallback_())
        return;  // a new start of the program takes over
    recovery_shows_notice_ = recoveries_.on_fault(now) == RecoveryAction::show_notice;
    // Not from inside the engine's signal; a hidden window recovers hidden.
    if (recovery_due_ == 0) recovery_due_ = g_idle_add(on_recovery_due, this);
}

gboolean NativeWindow::on_recovery_due(gpointer self) {
    auto* window = static_cast<NativeWindow*>(self);
    window->recovery_due_ = 0;
    if (!window->recovery_shows_notice_) {
        window->recover();
    } else if (window->offline_notice_) {
        window->offline_notice_->show_stopped_notice();
    } else {
        webkit_web_view_load_uri(window->view_, local_asset_url(stopped_notice_path).c_str());
    }
    return G_SOURCE_REMOVE;
}

bool NativeWindow::startup_script_ran() const {
    return startup_script_ran_in(spec_, {navigation_->committed_uri(), engine_pages_->showing()});
}

void NativeWindow::ask_to_leave(std::function<void()> let_go, std::function<void()> asked_user) {
    const bool first = !let_go_;
    let_go_ = std::move(let_go);
    asked_user_ = std::move(asked_user);
    if (first) {
        g_signal_connect(view_, "close", G_CALLBACK(on_page_let_go), this);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
    }
    // "close" follows when the page has no handler or its user lets go.
    webkit_web_view_try_close(view_);
}

void NativeWindow::on_page_let_go(WebKitWebView*, gpointer self) {
    auto* window = static_cast<NativeWindow*>(self);
    auto let_go = std::move(window->let_go_);
    window->let_go_ = nullptr;
    window->asked_user_ = nullptr;
    g_signal_handlers_disconnect_by_func(window->view_, reinterpret_cast<gpointer>(on_page_let_go), self);
    g_signal_handlers_disconnect_by_func(window->view_, reinterpret_cast<gpointer>(on_script_dialog), self);
    if (let_go) let_go();  // may end the program
}

gboolean NativeWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    auto* window = static_cast<NativeWindow*>(self);
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM &&
        window->asked_user_)
        window->asked_user_();
    return FALSE;  // the engine shows its own question
}

// Before the page sees the key. Where the start-up script ran, its own
// listener reloads the page at its address (and the page's listeners see
// the key); elsewhere nothing would, so the shell loads the start address.
gboolean NativeWindow::on_key_press(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* window = static_cast<NativeWindow*>(self);
    switch (window_key_of(*event)) {
        case WindowKey::reload:
            if (!window->spec_.reload_keys || window->startup_script_ran()) return FALSE;
            window->reload();
            return TRUE;
        case WindowKey::quit:
            if (!window->spec_.quit_key || !window->quit_requested_) return FALSE;
            window->quit_requested_();
            return TRUE;
        case WindowKey::none:
            return FALSE;
    }
    return FALSE;
}

gboolean NativeWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<NativeWindow*>(self);
    // Runs inside the window's own signal, which is why GtkShell::close_now only hides the window
    // here and posts its destruction. Without a callback the window stays open.
    if (window->close_requested_) window->close_requested_();
    return TRUE;  // the shell decides: hide, or close and destroy later
}

}  // namespace nimbra::platform::gtk
