/*
 * Reads and replaces whole files in binary mode, reporting failure through the return value.
 */
#include "common/file_io.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/uuid.hpp"

namespace nimbra {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream content;
    // An empty file inserts nothing, which sets failbit on `content`; that state is not tested, so
    // the result is an empty string.
    content << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(content).str();
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view content) {
    auto temporary = path;
    // The random suffix keeps two writers of the same path from sharing a temporary file.
    temporary += ".tmp-" + random_uuid_v4().substr(0, 8);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return fail(kind_of_errno(errno), path.string() + ": " + std::strerror(errno));
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // Flushed here so that a failure of the buffered bytes shows in the check below; the
        // destructor would swallow it.
        out.flush();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return fail(ErrorKind::io, path.string() + ": write failed");
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        // A failed clean-up is ignored, so the caller gets the rename's own error.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return fail(kind_of(ec), path.string() + ": " + ec.message());
    }
    return {};
}

}  // namespace nimbra
