#pragma once
// Owning handles for GLib and GObject values, so that every early return
// releases what it holds. Shared by the backends built on GLib (platform/gtk
// and platform/linux) and by no one else: the portable layers never see a
// GLib type.

#include <glib-object.h>

#include <memory>

namespace nimbra::platform::glib {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};

// Holds one reference to a GObject.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a constructor's result).
template <class T>
[[nodiscard]] GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference of its own (to an object someone else owns).
template <class T>
[[nodiscard]] GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(static_cast<T*>(g_object_ref(object)));
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};

using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GKeyFileFree {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

using GKeyFilePtr = std::unique_ptr<GKeyFile, GKeyFileFree>;

struct GStrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

// A NULL-terminated array of strings, as g_get_environ gives.
using GStrvPtr = std::unique_ptr<gchar*, GStrvFree>;

}  // namespace nimbra::platform::glib
