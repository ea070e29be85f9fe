#pragma once
// Libraries opened with dlopen when first needed: their functions looked
// up, and the library loaded once per process.

#include <dlfcn.h>

#include <mutex>

#include "common/result.hpp"

namespace nimbra::update {

// Sets `out` to the function `name` of `handle`; false when there is none.
template <typename Function>
bool resolve(void* handle, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(handle, name));
    return out != nullptr;
}

// What `load` gives, from the first call that succeeds (any thread) until
// exit; a failure is answered and the next call tries again.
template <typename Library, Result<Library> (*load)()>
Result<const Library*> loaded_once() {
    static std::mutex mutex;
    static Library loaded;
    static bool ready = false;
    const std::lock_guard lock(mutex);
    if (!ready) {
        NIMBRA_TRY(loaded, load());
        ready = true;
    }
    return &loaded;
}

}  // namespace nimbra::update
