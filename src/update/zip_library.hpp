#pragma once
// libzip as the package code calls it. On Linux it is loaded the first time
// an archive is opened instead of with the program: libzip brings OpenSSL's
// libcrypto, about 1.5 MiB of pages and a millisecond and a half of start-up
// in every process, and the Linux updater installs Debian packages, never
// archives. The Windows build links it.

#include <zip.h>

#include "common/result.hpp"

namespace nimbra::update {

// The libzip functions the package code calls.
struct ZipLibrary {
    decltype(&zip_error_init) error_init = nullptr;
    decltype(&zip_error_fini) error_fini = nullptr;
    decltype(&zip_error_strerror) error_strerror = nullptr;
    decltype(&zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&zip_source_free) source_free = nullptr;
    decltype(&zip_open_from_source) open_from_source = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_strerror) strerror = nullptr;
    decltype(&zip_get_num_entries) get_num_entries = nullptr;
    decltype(&zip_get_name) get_name = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
    decltype(&zip_stat_index) stat_index = nullptr;
    decltype(&zip_file_get_external_attributes) file_get_external_attributes = nullptr;
    decltype(&zip_fopen_index) fopen_index = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_file_strerror) file_strerror = nullptr;
};

// libzip, loaded on the first call (any thread) and kept until exit; a
// failure to load it says why, and the next call tries again.
[[nodiscard]] Result<const ZipLibrary*> zip_library();

}  // namespace nimbra::update
