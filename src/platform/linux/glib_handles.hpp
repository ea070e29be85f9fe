#pragma once
// Owning handles for the GLib objects this folder keeps.

#include <glib-object.h>

#include <memory>

namespace nimbra::platform::linux_desktop {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

}  // namespace nimbra::platform::linux_desktop
