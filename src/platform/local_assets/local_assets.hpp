#pragma once
// The shell's own local asset set: pages built into the program, stored
// brotli-compressed and served by the backend from an origin of its own,
// which is never the service origin (the bridge answers none of its pages).
// It holds two pages, dist/'s index.html and stopped.html: the offline
// notice, and the notice that the page stopped working (its web process
// failed again and again), which both backends show.

#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/offline_recovery.hpp"

namespace nimbra::platform {

inline constexpr const char* local_asset_scheme = "nimbra";
inline constexpr const char* local_asset_host = "localhost";
inline constexpr const char* offline_notice_path = "/index.html";
inline constexpr const char* stopped_notice_path = "/stopped.html";

struct LocalAsset {
    std::string mime_type;
    std::string body;  // decompressed
};

// The asset at `path` ("/index.html", "/stopped.html"; a fragment is
// ignored), decompressed. The offline notice takes one query value:
// `failure` with a name of offline_failure_name adds that failure's line;
// any other query is ignored. not_found for a path the set does not hold;
// io when the stored bytes do not decompress.
[[nodiscard]] Result<LocalAsset> read_local_asset(std::string_view path);

// The offline notice's address, saying what failed when it has a line for it.
[[nodiscard]] std::string offline_notice_url(LoadFailure failure);

// "nimbra://localhost" followed by `path`.
[[nodiscard]] std::string local_asset_url(std::string_view path);

// True for an address of the local asset origin (scheme and host compared
// exactly, no port, no user part).
[[nodiscard]] bool is_local_asset_url(std::string_view url);

// The whole of a brotli stream (RFC 7932), decompressed; io when it is not
// one complete, valid stream.
[[nodiscard]] Result<std::string> decompress_brotli(std::string_view compressed);

}  // namespace nimbra::platform
