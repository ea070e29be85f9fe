#include "update/package.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <vector>

#include "common/ascii.hpp"
#include "update/messages.hpp"
#include "update/zip_library.hpp"

namespace nimbra::update {
namespace {

constexpr std::string_view alphanumerics = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> prefix) {
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// An `ar` archive ("!<arch>\n") whose first member header names
// "debian-binary": padded with spaces (dpkg-deb) or ended by "/" (GNU ar).
bool is_debian_package(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view magic = "!<arch>\n";
    constexpr std::string_view member = "debian-binary";
    constexpr std::size_t name_field = 16;
    if (bytes.size() < magic.size() + name_field) return false;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), magic.size() + name_field);
    if (!text.starts_with(magic)) return false;
    std::string_view name = text.substr(magic.size());
    if (!name.starts_with(member)) return false;
    name.remove_prefix(member.size());
    if (name.starts_with('/')) name.remove_prefix(1);
    return name.find_first_not_of(' ') == std::string_view::npos;
}

// The last failed system call's text.
Failure system_failure() { return fail(std::error_code(errno, std::generic_category())); }

// Makes one directory, private to the user where the system has such modes;
// false with no error when the name is taken. The folder is empty while its
// mode is narrowed, and others can never write into it.
Result<bool> make_directory(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::create_directory(path, error)) {
        if (!error || error == std::errc::file_exists) return false;
        return fail(error);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
    if (error) return fail(error);
    return true;
}

struct ArchiveDeleter {
    const ZipLibrary* zip;
    void operator()(zip_t* archive) const { zip->discard(archive); }
};
struct EntryDeleter {
    const ZipLibrary* zip;
    void operator()(zip_file_t* entry) const { zip->fclose(entry); }
};
struct FileDeleter {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileDeleter>;

// A new file for writing, named as the path is held: in UTF-16 on Windows,
// where the narrow fopen would read the name in the ANSI code page.
File create_file(const std::filesystem::path& target) {
#ifdef _WIN32
    return File(_wfopen(target.c_str(), L"wb"));
#else
    return File(std::fopen(target.c_str(), "wb"));
#endif
}
using Archive = std::unique_ptr<zip_t, ArchiveDeleter>;

Result<Archive> open_archive(const ZipLibrary& zip, std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip.error_init(&error);
    zip_source_t* source = zip.source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = zip.error_strerror(&error);
        zip.error_fini(&error);
        return fail(ErrorKind::invalid_input, text);
    }
    zip_t* archive = zip.open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        zip.source_free(source);
        std::string text = zip.error_strerror(&error);
        zip.error_fini(&error);
        return fail(ErrorKind::invalid_input, text);
    }
    zip.error_fini(&error);
    return Archive(archive, ArchiveDeleter{&zip});
}

// Backslashes count as separators too: the installer runs on Windows.
bool escapes_folder(std::string_view name) {
    if (name.starts_with('/') || name.starts_with('\\')) return true;
    if (name.size() >= 2 && name[1] == ':') return true;  // a drive letter
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// A device name of Windows, which it finds in every folder: "CON", "NUL",
// "AUX", "PRN", "CONIN$", "CONOUT$", "COM1".."COM9" and "LPT1".."LPT9", the
// digit also as a superscript one, two or three (UTF-8).
bool is_device_name(std::string_view stem) {
    const std::string lower = ascii_lower(stem);
    for (const std::string_view device : {"con", "nul", "aux", "prn", "conin$", "conout$"})
        if (lower == device) return true;
    if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
    const std::string_view number = std::string_view(lower).substr(3);
    if (number.size() == 1) return number[0] >= '1' && number[0] <= '9';
    return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

// Names that Windows, where the installer runs, would take for something
// other than the file they name: a device, whatever extension follows it
// ("NUL.txt" is NUL too, so is "CON .txt"); an alternate data stream
// ("a.exe:b"); a name whose trailing dots or spaces Windows drops ("a.",
// "b ", "..."), which then names another file.
bool windows_reads_otherwise(std::string_view name) {
    std::size_t start = 0;
    while (start < name.size()) {
        auto end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;  // no name of its own
        if (part.find(':') != std::string_view::npos) return true;
        if (part.ends_with('.') || part.ends_with(' ')) return true;
        std::string_view stem = part.substr(0, part.find('.'));
        while (stem.ends_with(' ')) stem.remove_suffix(1);
        if (is_device_name(stem)) return true;
    }
    return false;
}

bool is_symbolic_link(const ZipLibrary& zip, zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip.file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    constexpr zip_uint32_t type_mask = 0170000;
    constexpr zip_uint32_t link_type = 0120000;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & type_mask) == link_type;
}

// `left` is what the archive may still unpack to, out of `budget`; what
// this entry takes is counted off it as the bytes come, whatever the entry's
// header says.
Result<void> write_entry(const ZipLibrary& zip, zip_t* archive, zip_uint64_t index, const std::filesystem::path& target,
                         std::uint64_t& left, std::uint64_t budget) {
    std::unique_ptr<zip_file_t, EntryDeleter> entry(zip.fopen_index(archive, index, 0), EntryDeleter{&zip});
    if (!entry) return fail(ErrorKind::invalid_input, zip.strerror(archive));
    auto file = create_file(target);
    if (!file) return system_failure();
    std::array<char, std::size_t{64} * 1024> buffer;
    while (true) {
        const zip_int64_t read = zip.fread(entry.get(), buffer.data(), buffer.size());
        if (read < 0) return fail(ErrorKind::invalid_input, zip.file_strerror(entry.get()));
        if (read == 0) break;
        if (static_cast<std::uint64_t>(read) > left) return fail(ErrorKind::refused, archive_too_large_message(budget));
        left -= static_cast<std::uint64_t>(read);
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(read), file.get()) != static_cast<std::size_t>(read))
            return system_failure();
    }
    if (std::fclose(file.release()) != 0) return system_failure();
    return {};
}

Result<void> write_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
    auto file = create_file(target);
    if (!file) return system_failure();
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return system_failure();
    if (std::fclose(file.release()) != 0) return system_failure();
    return {};
}

// The names of the archive's entries, once every entry is one that may be
// unpacked and the sizes the archive states fit in `budget`.
Result<std::vector<std::string>> checked_entry_names(const ZipLibrary& zip, zip_t* archive, std::uint64_t budget) {
    const zip_int64_t count = zip.get_num_entries(archive, 0);
    if (count < 0) return fail(ErrorKind::invalid_input, zip.strerror(archive));

    std::vector<std::string> names;
    std::uint64_t stated = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip.get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name == nullptr) return fail(ErrorKind::invalid_input, zip.strerror(archive));
        if (escapes_folder(name)) return fail(ErrorKind::refused, entry_outside_folder_message(name));
        if (windows_reads_otherwise(name)) return fail(ErrorKind::refused, entry_windows_name_message(name));
        if (is_symbolic_link(zip, archive, static_cast<zip_uint64_t>(i)))
            return fail(ErrorKind::refused, entry_is_link_message(name));
        // The sizes the archive states refuse an honest oversized archive
        // before anything is written; write_entry counts the real bytes.
        zip_stat_t stat;
        zip.stat_init(&stat);
        if (zip.stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
            stated += std::min<std::uint64_t>(stat.size, budget + 1);
            if (stated > budget) return fail(ErrorKind::refused, archive_too_large_message(budget));
        }
        names.emplace_back(name);
    }
    return names;
}

}  // namespace

Result<PackageKind> package_kind(std::span<const std::uint8_t> package) {
    if (starts_with(package, {'P', 'K', 0x03, 0x04}) || starts_with(package, {'P', 'K', 0x05, 0x06}) ||
        starts_with(package, {'P', 'K', 0x07, 0x08}) ||
        starts_with(package, {'P', 'K', '0', '0', 'P', 'K', 0x03, 0x04}))
        return PackageKind::zip;
    if (starts_with(package, {'M', 'Z'})) return PackageKind::executable;
    if (starts_with(package, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PackageKind::msi;
    if (is_debian_package(package)) return PackageKind::deb;
    return fail(ErrorKind::invalid_input, invalid_binary_message);
}

Result<void> check_package_fits(PackageKind kind, std::string_view os) {
    const bool fits = os == "linux" ? kind == PackageKind::deb : os == "windows" && kind != PackageKind::deb;
    if (!fits) return fail(ErrorKind::invalid_input, invalid_binary_message);
    return {};
}

char random_alphanumeric() {
    if (sodium_init() < 0) return alphanumerics[0];
    return alphanumerics[randombytes_uniform(static_cast<std::uint32_t>(alphanumerics.size()))];
}

Result<std::filesystem::path> create_work_folder(const std::filesystem::path& temp_folder,
                                                 std::string_view product_name, std::string_view version,
                                                 const RandomCharacter& next) {
    const std::string prefix = std::string(product_name) + "-" + std::string(version) + "-updater-";
    for (int attempt = 0; attempt < work_folder_attempts; ++attempt) {
        std::string name = prefix;
        for (int i = 0; i < 6; ++i) name += next();
        const auto path = temp_folder / name;
        NIMBRA_TRY(const bool made, make_directory(path));
        if (made) return path;
    }
    return fail(ErrorKind::io, too_many_temp_files_message);
}

Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                         std::uint64_t budget) {
    NIMBRA_TRY(const ZipLibrary* zip, zip_library());
    NIMBRA_TRY(const auto archive, open_archive(*zip, bytes));
    NIMBRA_TRY(const auto names, checked_entry_names(*zip, archive.get(), budget));
    std::uint64_t left = budget;

    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& name = names[i];
        if (name.empty()) continue;
        const auto target = folder / std::filesystem::path(name).relative_path();
        std::error_code error;
        if (name.ends_with('/')) {
            std::filesystem::create_directories(target, error);
            if (error) return fail(error);
            continue;
        }
        std::filesystem::create_directories(target.parent_path(), error);
        if (error) return fail(error);
        NIMBRA_TRY_VOID(write_entry(*zip, archive.get(), i, target, left, budget));
    }
    return {};
}

Result<Installer> find_installer(const std::filesystem::path& folder) {
    std::error_code error;
    // directory_iterator reads entries with readdir: the system's own order.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto extension = it->path().extension();
        if (extension == ".exe") return Installer{it->path(), InstallerKind::nsis};
        if (extension == ".msi") return Installer{it->path(), InstallerKind::msi};
    }
    if (error) return fail(error);
    return fail(ErrorKind::not_found, no_binary_in_archive_message);
}

Result<Installer> prepare_installer(std::span<const std::uint8_t> package, PackageKind kind,
                                    const std::filesystem::path& work_folder, std::string_view product_name,
                                    std::string_view version, std::uint64_t unpack_budget) {
    if (kind == PackageKind::zip) {
        NIMBRA_TRY_VOID(extract_zip(package, work_folder, unpack_budget));
        return find_installer(work_folder);
    }
    const std::string stem = std::string(product_name) + "-" + std::string(version);
    if (kind == PackageKind::deb) {
        const auto file = work_folder / (stem + ".deb");
        NIMBRA_TRY_VOID(write_file(file, package));
        return Installer{file, InstallerKind::deb};
    }
    const bool msi = kind == PackageKind::msi;
    const auto file = work_folder / (stem + "-installer" + (msi ? ".msi" : ".exe"));
    NIMBRA_TRY_VOID(write_file(file, package));
    return Installer{file, msi ? InstallerKind::msi : InstallerKind::nsis};
}

}  // namespace nimbra::update
