#pragma once
// A web view made ahead of time for the next window that needs no scripts of
// its own (a reminder card), so that its web process is already running when
// the card is asked for: the card then loads in tens of milliseconds instead
// of a few hundred. It is made shortly after such a window was built and
// dropped after some idle minutes, so that, like the card's own view, it
// gives its memory back; a process that never shows a card never makes one.

#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace nimbra::platform::gtk {

class WebEnvironment;

class SpareView {
public:
    explicit SpareView(WebEnvironment& web) : web_(web) {}
    ~SpareView();
    SpareView(const SpareView&) = delete;
    SpareView& operator=(const SpareView&) = delete;

    // The spare, if one is ready; the caller owns the reference. Main thread.
    [[nodiscard]] GObjectPtr<WebKitWebView> take();

    // Makes a spare a moment from now (not competing with the load that just
    // started), unless one exists or is on its way. Main thread.
    void prepare_soon();

private:
    void make();
    void drop();
    static void cancel(guint& source);

    WebEnvironment& web_;
    GObjectPtr<WebKitWebView> view_;
    guint make_source_ = 0;
    guint expiry_source_ = 0;
};

}  // namespace nimbra::platform::gtk
