/*
 * Holds at most one blank web view, whose life is run by two one-shot timers: one builds it 1.5
 * seconds after prepare_soon, the other drops it after ten idle minutes. A nonzero source id means
 * that timer is pending, so each callback clears its id first, and cancel never removes a source
 * that has already fired.
 */
#include "platform/gtk/spare_view.hpp"

#include "platform/gtk/web_view.hpp"

namespace nimbra::platform::gtk {
namespace {

constexpr guint make_delay_ms = 1500;
constexpr guint idle_lifetime_s = 10 * 60;

}  // namespace

SpareView::~SpareView() {
    // Both timers carry a raw pointer to this object, so neither may outlive it.
    cancel(make_source_);
    cancel(expiry_source_);
}

void SpareView::cancel(guint& source) {
    if (source != 0) g_source_remove(source);
    source = 0;
}

GObjectPtr<WebKitWebView> SpareView::take() {
    cancel(expiry_source_);
    return std::move(view_);
}

void SpareView::prepare_soon() {
    if (view_ || make_source_ != 0) return;
    make_source_ = g_timeout_add(
        make_delay_ms,
        [](gpointer self) -> gboolean {
            auto* spare = static_cast<SpareView*>(self);
            spare->make_source_ = 0;
            spare->make();
            return G_SOURCE_REMOVE;
        },
        this);
}

void SpareView::make() {
    if (view_) return;
    view_ = new_plain_web_view(web_);
    // A blank document starts the view's web process.
    webkit_web_view_load_uri(view_.get(), "about:blank");
    expiry_source_ = g_timeout_add_seconds(
        idle_lifetime_s,
        [](gpointer self) -> gboolean {
            auto* spare = static_cast<SpareView*>(self);
            spare->expiry_source_ = 0;
            spare->drop();
            return G_SOURCE_REMOVE;
        },
        this);
}

void SpareView::drop() { view_.reset(); }

}  // namespace nimbra::platform::gtk
