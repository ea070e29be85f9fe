/*
 * Queues callbacks until the view's load signal or a timer, whichever comes first, calls
 * finished(), which hands them to the main loop in the order they came and sends later ones
 * straight there.
 */
#include "platform/gtk/first_load.hpp"

#include <utility>

#include "platform/gtk/main_thread.hpp"

namespace nimbra::platform::gtk {

FirstLoad::FirstLoad(WebKitWebView* view) : view_(view) {
    load_changed_ = g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
}

// Both handlers hold a bare `this`, so neither may outlive the object; work still waiting is
// dropped without running.
FirstLoad::~FirstLoad() {
    if (load_changed_ != 0) g_signal_handler_disconnect(view_, load_changed_);
    if (longest_wait_ != 0) g_source_remove(longest_wait_);
}

void FirstLoad::then(std::function<void()> work) {
    if (done_) {
        MainThread::post(std::move(work));
        return;
    }
    waiting_.push_back(std::move(work));
    // Later work does not restart the wait: pieces added at 0 and 1000 ms are both posted by 1500
    // ms.
    if (longest_wait_ == 0)
        longest_wait_ = g_timeout_add(static_cast<guint>(first_load_longest_wait.count()), on_longest_wait, this);
}

void FirstLoad::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<FirstLoad*>(self)->finished();
}

gboolean FirstLoad::on_longest_wait(gpointer self) {
    auto* first_load = static_cast<FirstLoad*>(self);
    // Cleared first, so that finished() does not remove the source that the return value ends.
    first_load->longest_wait_ = 0;
    first_load->finished();
    return G_SOURCE_REMOVE;
}

// Posted rather than run here: the work may open windows or end the
// program, which it must not do from inside the view's signal.
void FirstLoad::finished() {
    done_ = true;
    if (load_changed_ != 0) {
        g_signal_handler_disconnect(view_, load_changed_);
        load_changed_ = 0;
    }
    if (longest_wait_ != 0) {
        g_source_remove(longest_wait_);
        longest_wait_ = 0;
    }
    for (auto& work : std::exchange(waiting_, {})) MainThread::post(std::move(work));
}

}  // namespace nimbra::platform::gtk
