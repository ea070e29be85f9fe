#pragma once
// Functions looked up in a library that was opened with dlopen.

#include <dlfcn.h>

namespace nimbra::update {

// Sets `out` to the function `name` of `handle`; false when there is none.
template <typename Function>
bool resolve(void* handle, const char* name, Function& out) {
    out = reinterpret_cast<Function>(dlsym(handle, name));
    return out != nullptr;
}

}  // namespace nimbra::update
