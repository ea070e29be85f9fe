/*
 * Opens libzip at run time and gathers the addresses of its functions in one table, through which
 * callers reach the library. The load is all or nothing: a table with a gap is never handed out.
 */
#include "update/zip_library.hpp"

#include <dlfcn.h>

#include <string>

#include "update/loaded_symbols.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

// The soname of Debian's libzip4, the one the headers describe.
constexpr const char* zip_soname = "libzip.so.4";

Result<ZipLibrary> load() {
    // RTLD_NOW makes unresolved functions fail here rather than at a later call; RTLD_LOCAL keeps
    // the library's symbols out of other libraries' lookups.
    void* handle = dlopen(zip_soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return fail(zip_library_not_loaded_message(dlerror()));
    ZipLibrary zip;
    // The chain stops at the first name that fails.
    const bool complete =
        resolve(handle, "zip_error_init", zip.error_init) && resolve(handle, "zip_error_fini", zip.error_fini) &&
        resolve(handle, "zip_error_strerror", zip.error_strerror) &&
        resolve(handle, "zip_source_buffer_create", zip.source_buffer_create) &&
        resolve(handle, "zip_source_free", zip.source_free) &&
        resolve(handle, "zip_open_from_source", zip.open_from_source) && resolve(handle, "zip_discard", zip.discard) &&
        resolve(handle, "zip_strerror", zip.strerror) && resolve(handle, "zip_get_num_entries", zip.get_num_entries) &&
        resolve(handle, "zip_get_name", zip.get_name) && resolve(handle, "zip_stat_init", zip.stat_init) &&
        resolve(handle, "zip_stat_index", zip.stat_index) &&
        resolve(handle, "zip_file_get_external_attributes", zip.file_get_external_attributes) &&
        resolve(handle, "zip_fopen_index", zip.fopen_index) && resolve(handle, "zip_fread", zip.fread) &&
        resolve(handle, "zip_fclose", zip.fclose) && resolve(handle, "zip_file_strerror", zip.file_strerror);
    if (!complete) {
        // Copied before dlclose, since the next dl call may overwrite the text dlerror returned.
        const std::string why = dlerror();
        dlclose(handle);
        return fail(zip_library_not_loaded_message(why.c_str()));
    }
    // The handle stays open on purpose: the table's pointers are valid only while the library is
    // loaded.
    return zip;
}

}  // namespace

Result<const ZipLibrary*> zip_library() { return loaded_once<ZipLibrary, load>(); }

}  // namespace nimbra::update
