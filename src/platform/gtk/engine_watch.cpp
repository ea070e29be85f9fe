#include "platform/gtk/engine_watch.hpp"

#include <chrono>

namespace nimbra::platform::gtk {

EngineFault fault_of(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return EngineFault::crashed;
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return EngineFault::memory_limit;
        // The program ends a web process only when it stopped answering,
        // from whichever view's watch saw it first (a card shares the main
        // window's process).
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return EngineFault::unresponsive;
    }
    return EngineFault::crashed;
}

EngineWatch::EngineWatch(WebKitWebView* view, FaultSeen fault_seen) : view_(view), fault_seen_(std::move(fault_seen)) {
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), this);
}

EngineWatch::~EngineWatch() {
    stop_timer();
    g_signal_handlers_disconnect_by_data(view_, this);
}

void EngineWatch::stop_timer() {
    if (unresponsive_timer_ == 0) return;
    g_source_remove(unresponsive_timer_);
    unresponsive_timer_ = 0;
}

void EngineWatch::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    watch->stop_timer();
    watch->fault_seen_(fault_of(reason));
}

// The engine's own signal, not a guess of ours: a busy page that answers
// again within the limit is left alone.
void EngineWatch::on_responsive_changed(GObject*, GParamSpec*, gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    if (webkit_web_view_get_is_web_process_responsive(watch->view_)) {
        watch->stop_timer();
        return;
    }
    if (watch->unresponsive_timer_ != 0) return;
    const auto limit = std::chrono::duration_cast<std::chrono::seconds>(unresponsive_limit).count();
    watch->unresponsive_timer_ = g_timeout_add_seconds(static_cast<guint>(limit), on_unresponsive_too_long, self);
}

gboolean EngineWatch::on_unresponsive_too_long(gpointer self) {
    auto* watch = static_cast<EngineWatch*>(self);
    watch->unresponsive_timer_ = 0;
    if (webkit_web_view_get_is_web_process_responsive(watch->view_)) return G_SOURCE_REMOVE;
    // The engine reports the end as asked for by the program (fault_of).
    webkit_web_view_terminate_web_process(watch->view_);
    return G_SOURCE_REMOVE;
}

}  // namespace nimbra::platform::gtk
