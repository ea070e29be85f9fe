/*
 * Moves work to the heap, where a one-shot GLib source runs it once.
 */
#include "platform/gtk/main_thread.hpp"

#include <glib.h>

#include <memory>

namespace nimbra::platform::gtk {

void MainThread::post(std::function<void()> work) {
    auto* queued = new std::function<void()>(std::move(work));
    // The destroy notify, not the callback, deletes the work, so a source removed before it ran
    // frees it too.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        queued, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace nimbra::platform::gtk
