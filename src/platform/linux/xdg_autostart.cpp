#include "platform/linux/xdg_autostart.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/file_io.hpp"
#include "platform/glib/glib_handles.hpp"
#include "platform/xdg/xdg_folders.hpp"

namespace nimbra::platform::linux_desktop {
namespace fs = std::filesystem;

namespace {

constexpr const char* entry_group = "Desktop Entry";
// Any of these forces quotes around an Exec argument. '%' is not among them, since doubling it is
// enough.
constexpr std::string_view reserved_characters = " \t\n\"'\\><~|&;$*?#()`";

// The string-value escapes of the key-file format.
std::string escape_value(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    // Key-file readers strip blanks after the '=', so a leading space would be lost. Escaping the
    // first is enough, as those behind it no longer lead.
    if (!out.empty() && out.front() == ' ') out.replace(0, 1, "\\s");
    return out;
}

// Like `mkdir -p` with mode 0700 for what it creates, as the XDG folders want.
Result<void> create_private_folders(const fs::path& folder) {
    fs::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // EEXIST is the normal case for the upper levels, starting with "/". Folders that already
        // exist keep their mode.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(kind_of_errno(errno), "cannot create " + partial.string() + ": " + std::strerror(errno));
    }
    return {};
}

// A boolean key that holds exactly the given value; a missing or unreadable
// key does not.
bool key_is(GKeyFile* file, const char* key, bool value) {
    // The call returns FALSE both for a stored false and for a failure, and only the error tells
    // them apart. Without that check, an entry lacking X-GNOME-Autostart-enabled would look
    // switched off to query().
    GError* error = nullptr;
    const bool read = g_key_file_get_boolean(file, entry_group, key, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    return read == value;
}

}  // namespace

Result<fs::path> autostart_folder() {
    const auto config = user_config_folder(HomeSource::environment_or_account);
    if (!config) return fail(ErrorKind::not_found, "no home folder for the autostart entry");
    return *config / "autostart";
}

// Applies two layers in order: Exec quoting first, then the key-file escapes over the result. The
// path /opt/a b$ becomes "/opt/a b\$" with its quotes, and then "/opt/a b\\$", since the reader
// undoes the layers in reverse. An empty argument becomes a pair of quotes, so it still counts as
// one.
std::string exec_argument(std::string_view argument) {
    const bool quote = argument.empty() || argument.find_first_of(reserved_characters) != std::string_view::npos;
    std::string out;
    if (quote) out += '"';
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A single '%' starts a field code such as %f in Exec, so a literal one is doubled:
        // /opt/100%/x becomes /opt/100%%/x.
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return escape_value(out);
}

XdgAutostart::XdgAutostart(std::string entry_name, fs::path executable, AutostartLabels labels)
    : entry_name_(std::move(entry_name)), executable_(std::move(executable)), labels_(std::move(labels)) {}

std::string XdgAutostart::entry_text() const {
    std::string text = "[Desktop Entry]\nType=Application\nName=" + escape_value(entry_name_) + "\n";
    if (!labels_.comment.empty()) text += "Comment=" + escape_value(labels_.comment) + "\n";
    if (!labels_.icon.empty()) text += "Icon=" + escape_value(labels_.icon) + "\n";
    // TryExec lets the desktop skip the entry once the program is gone (an
    // `apt remove` leaves the user's entry behind); it is a plain string, not
    // an Exec line, so it takes no quoting.
    return text + "TryExec=" + escape_value(executable_.string()) + "\nExec=" + exec_argument(executable_.string()) +
           "\nX-GNOME-Autostart-enabled=true\n";
}

Result<fs::path> XdgAutostart::entry_path() const {
    auto folder = autostart_folder();
    if (!folder) return folder.error();
    return *folder / (entry_name_ + ".desktop");
}

Result<void> XdgAutostart::enable() {
    // Checked first, because exec_argument would turn an empty path into a valid-looking pair of
    // quotes.
    if (executable_.empty()) return fail(ErrorKind::not_found, "no executable to start at log-on");
    const auto path = entry_path();
    if (!path) return path.error();
    if (auto created = create_private_folders(path->parent_path()); !created) return created;
    return write_whole_file(*path, entry_text());
}

Result<void> XdgAutostart::disable() {
    const auto path = entry_path();
    if (!path) return path.error();
    // An entry that does not exist is an error here, with its kind taken from errno, whereas
    // query() answers false for it.
    if (unlink(path->c_str()) != 0)
        return fail(kind_of_errno(errno), "cannot remove " + path->string() + ": " + std::strerror(errno));
    return {};
}

Result<bool> XdgAutostart::query() {
    const auto path = entry_path();
    if (!path) return path.error();
    struct stat info {};
    if (lstat(path->c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is not a folder, so the entry cannot exist
        // either. Other failures leave the state unknown and are reported as errors.
        if (errno == ENOENT || errno == ENOTDIR) return false;
        return fail(ErrorKind::io, "cannot read " + path->string() + ": " + std::strerror(errno));
    }
    const auto text = read_whole_file(*path);
    if (!text) return fail(ErrorKind::io, "cannot read " + path->string());

    const glib::GKeyFilePtr file(g_key_file_new());
    // Text that does not parse as a key file counts as switched off, not as an error.
    if (!g_key_file_load_from_data(file.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr))
        return false;
    if (!g_key_file_has_key(file.get(), entry_group, "Exec", nullptr)) return false;
    // Hidden=true marks an entry as deleted by the desktop entry rules, even though the file is
    // there.
    if (key_is(file.get(), "Hidden", true)) return false;
    // Only an explicit false switches the entry off; a missing key leaves it on.
    if (key_is(file.get(), "X-GNOME-Autostart-enabled", false)) return false;
    return true;
}

}  // namespace nimbra::platform::linux_desktop
