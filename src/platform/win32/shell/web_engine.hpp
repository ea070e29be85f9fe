#pragma once
// The seam between the Win32 window code and the web engine that draws a
// window's page: "a web view in this HWND". The window shell decides every
// rule (which navigation may run, who may drag, what a command address is);
// an engine only reports what its pages do and carries out what it is asked.
// WebView2 is the engine of the program (webview2/); the tests run the
// window code under Wine with an engine of their own.
//
// Everything here runs on the main thread: an engine calls its events there,
// and a web view is asked only from there.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/engine_recovery.hpp"
#include "platform/offline_recovery.hpp"

namespace nimbra::platform::win32 {

struct WebViewSettings {
    std::string url;  // the first page, loaded once the view exists
    // Each runs, in this order, at the start of every document of the
    // top-level frame, before the page's own scripts. The engine keeps them
    // out of sub-frames.
    std::vector<std::string> startup_scripts;
    bool transparent = false;  // no background of its own: the page paints it
    bool context_menu = true;  // the engine's own right-click menu
};

// A navigation of the top-level frame, before it starts.
struct TopNavigation {
    std::string url;
    bool redirect = false;  // a redirect hop of a navigation already running
};

// A page's request for a window of its own (target=_blank, window.open).
struct NewWindowRequest {
    std::string url;
    bool user_gesture = false;  // the user's click or key asked for it
};

// A key going down, with the modifiers held at that moment.
struct KeyPress {
    UINT virtual_key = 0;  // VK_F5, 'R', ...
    bool control = false;
    bool alt = false;  // AltGr is Ctrl and Alt together
    bool shift = false;
};

// What a web view reports to its window. Unset events are not reported.
struct WebViewEvents {
    // True lets it run, false cancels it.
    std::function<bool(const TopNavigation&)> navigation_starting;
    // A navigation of a frame inside the page; false cancels it.
    std::function<bool(const std::string& url)> frame_navigation_starting;
    // A message the top-level document sent to the shell
    // (chrome.webview.postMessage), with the address of the document that
    // sent it, as the engine knows it.
    std::function<void(const std::string& source, const std::string& message)> message_received;
    // A page asked for a window of its own (target=_blank, window.open). The
    // engine refuses it whatever the answer: no page gets a second window.
    std::function<void(const NewWindowRequest& request)> new_window_requested;
    // The top-level frame committed a new document at `url`.
    std::function<void(const std::string& url)> document_changed;
    // A load of the top-level frame ended: nothing when it succeeded (an
    // answer of the server, whatever its HTTP status), else why it failed.
    std::function<void(std::optional<LoadFailure> failure)> load_finished;
    // A key pressed while the web view has the focus, before the page sees
    // it. True takes it from the page.
    std::function<bool(const KeyPress& key)> key_pressed;
    // The page's process ended, stopped answering or could not be made, and
    // the view shows nothing of it now. The engine has done what its
    // runtime asks first (a view whose engine ended is made again at the
    // next request); the window decides what comes next (the page again,
    // or a notice).
    std::function<void(EngineFault fault)> engine_failed;
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual Result<void> navigate(const std::string& url) = 0;
    virtual Result<void> reload() = 0;
    // Shows `html` as the top-level document, a page of no origin of its own.
    virtual Result<void> show_html(const std::string& html) = 0;
    // Fire and forget: the result is never read.
    virtual Result<void> evaluate_script(const std::string& script) = 0;
    // The committed top-level document's address; empty before the first.
    [[nodiscard]] virtual std::string current_url() = 0;
    // The part of the parent's client area it covers, in physical pixels.
    virtual void set_bounds(const RECT& bounds) = 0;
    virtual void set_visible(bool visible) = 0;
    virtual void focus() = 0;
    // The parent window moved on the screen (the view's pop-ups follow it).
    virtual void parent_moved() {}
    // Whether the view exists now and can show a page; false while it is
    // made, and after its engine failed until it is made again.
    [[nodiscard]] virtual bool live() const { return true; }
    // Asks the page whether it may be left (its beforeunload handlers run,
    // and where one asks, the engine puts its own question to the user).
    // `answering` runs once the page's script has taken the question (from
    // then on the user may be reading it); `let_go` once the page agreed,
    // which leaves it as it is. When the user stays, neither runs again; a
    // new question replaces the one before. A view with no page lets go at
    // once.
    virtual void ask_to_leave(std::function<void()> answering, std::function<void()> let_go) {
        (void)answering;
        let_go();
    }
    // The page's zoom (1 is 100 %), which holds across its loads.
    [[nodiscard]] virtual double zoom_factor() const { return 1.0; }
    virtual void set_zoom_factor(double factor) { (void)factor; }
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // A web view covering `parent`'s client area, which it must not outlive.
    // It may come to life later (WebView2 creates its views asynchronously);
    // what is asked of it before then is done once it lives.
    [[nodiscard]] virtual Result<std::unique_ptr<WebView>> create(HWND parent, WebViewSettings settings,
                                                                  WebViewEvents events) = 0;
    // No view is left: let go of what only views needed (WebView2's browser
    // environment); a later create() makes it again.
    virtual void release_unused() {}
};

}  // namespace nimbra::platform::win32
