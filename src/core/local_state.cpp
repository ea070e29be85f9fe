#include "core/local_state.hpp"

#include "common/file_io.hpp"
#include "common/utf8.hpp"
#include "common/uuid.hpp"

namespace nimbra::core {
namespace fs = std::filesystem;

namespace {

// The product folder sits beside the data directory, in the roaming folder.
fs::path product_folder(const fs::path& data_dir) { return data_dir.parent_path() / "Nimbra"; }

void write_ignoring_failure(const fs::path& file, std::string_view content) {
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    (void)write_whole_file(file, content);
}

}  // namespace

std::optional<fs::path> data_directory(const AppHandle& app) {
    const auto roaming = app.shell().roaming_data_folder();
    if (!roaming) return std::nullopt;
    return *roaming / app.config().identifier;
}

std::optional<std::string> read_identifier_file(const fs::path& path) {
    // A bigger file is no identifier anyone wrote, and reading it (and
    // splicing it into the start-up script) would only slow every start.
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > max_identifier_file_bytes) return std::nullopt;
    const auto content = read_whole_file(path);
    if (content && content->size() > max_identifier_file_bytes) return std::nullopt;
    if (!content || !is_valid_utf8(*content)) return std::nullopt;
    const auto trimmed = trim_unicode_whitespace(*content);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string load_device_identifier(const AppHandle& app) {
    const auto data_dir = data_directory(app);
    if (!data_dir) return random_uuid_v4();

    const auto product_copy = product_folder(*data_dir) / device_id_file_name;
    const auto data_copy = *data_dir / device_id_file_name;
    auto identifier = read_identifier_file(product_copy);
    if (!identifier) identifier = read_identifier_file(data_copy);
    if (!identifier) identifier = random_uuid_v4();

    write_ignoring_failure(product_copy, *identifier);
    write_ignoring_failure(data_copy, *identifier);
    return *identifier;
}

bool autostart_marker_exists(const AppHandle& app) {
    const auto data_dir = data_directory(app);
    if (!data_dir) return false;
    // The entry's own metadata: a link counts even when what it names is gone.
    std::error_code ec;
    const auto status = fs::symlink_status(*data_dir / autostart_marker_name, ec);
    return !ec && fs::exists(status);
}

void set_autostart_marker(const AppHandle& app, bool enabled) {
    const auto data_dir = data_directory(app);
    if (!data_dir) return;
    const auto marker = *data_dir / autostart_marker_name;
    if (enabled) {
        // Only a file (or a link) is deleted: a folder of that name is a
        // marker too, and one that stays must keep reading as "off".
        std::error_code ignored;
        if (!fs::is_directory(fs::symlink_status(marker, ignored))) fs::remove(marker, ignored);
    } else {
        write_ignoring_failure(marker, "1");
    }
}

}  // namespace nimbra::core
