#pragma once
// Work that waits for a view's first page: start-up work that the first paint
// does not need (the tray icon) runs once the first load has finished, so
// that it does not hold the main thread while the engine starts its
// processes and asks for the page.

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <vector>

namespace nimbra::platform::gtk {

// The longest the work waits: a page that takes longer (a slow or silent
// server) does not hold it back any further.
inline constexpr std::chrono::milliseconds first_load_longest_wait{1500};

class FirstLoad {
public:
    explicit FirstLoad(WebKitWebView* view);
    ~FirstLoad();
    FirstLoad(const FirstLoad&) = delete;
    FirstLoad& operator=(const FirstLoad&) = delete;

    // Runs `work` on a later turn of the main loop: once the view's first
    // load has finished (loaded or failed), or first_load_longest_wait after
    // the first work came, whichever is sooner; at once (on the next turn)
    // when the first load is over already.
    void then(std::function<void()> work);

private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_longest_wait(gpointer self);
    void finished();

    WebKitWebView* view_;
    gulong load_changed_ = 0;
    guint longest_wait_ = 0;
    bool done_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace nimbra::platform::gtk
