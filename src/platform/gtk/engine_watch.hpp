#pragma once
// Watches the web process behind one view: its abnormal end, and the
// engine's own word that it stopped answering. A process the engine calls
// unresponsive for unresponsive_limit without a break is ended here, and
// reported once, as unresponsive.

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/engine_recovery.hpp"

namespace nimbra::platform::gtk {

// The portable kind of an end WebKit reports. WebKitGTK reports a process
// that a signal ended (kill -9, the kernel's out-of-memory killer) as
// crashed, as it does a crash: it does not tell them apart. An end through
// the API is the program's own, for a page that stopped answering.
[[nodiscard]] EngineFault fault_of(WebKitWebProcessTerminationReason reason);

class EngineWatch {
public:
    // Called once per fault, on the main thread, from inside the engine's
    // signal: what it does to the view should wait for the next turn.
    using FaultSeen = std::function<void(EngineFault)>;

    // `view` must outlive this object.
    EngineWatch(WebKitWebView* view, FaultSeen fault_seen);
    ~EngineWatch();
    EngineWatch(const EngineWatch&) = delete;
    EngineWatch& operator=(const EngineWatch&) = delete;

private:
    void stop_timer();
    static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
    static void on_responsive_changed(GObject* view, GParamSpec* property, gpointer self);
    static gboolean on_unresponsive_too_long(gpointer self);

    WebKitWebView* view_;
    FaultSeen fault_seen_;
    guint unresponsive_timer_ = 0;
};

}  // namespace nimbra::platform::gtk
