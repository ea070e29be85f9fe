#pragma once
// Turning a verified update package into an installer file on disk: the
// package kind, the work folder, ZIP extraction and the installer's name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace nimbra::update {

enum class PackageKind { zip, executable, msi, deb };
enum class InstallerKind { nsis, msi, deb };

struct Installer {
    std::filesystem::path file;
    InstallerKind kind = InstallerKind::nsis;
};

inline constexpr int work_folder_attempts = 65'536;

// The kind told by the first bytes, or "invalid updater binary format". A
// Debian package is an `ar` archive whose first member is "debian-binary".
[[nodiscard]] Result<PackageKind> package_kind(std::span<const std::uint8_t> package);

// Whether a package of `kind` installs on the system `os` names ("windows":
// ZIP, executable and MSI; "linux": Debian packages); else fails with
// "invalid updater binary format", as a package of no known kind does.
[[nodiscard]] Result<void> check_package_fits(PackageKind kind, std::string_view os);

// One random character of the work folder's name: A-Z, a-z or 0-9.
using RandomCharacter = std::function<char()>;
[[nodiscard]] char random_alphanumeric();  // libsodium's random source

// Creates <temp>/<product>-<version>-updater-XXXXXX (mode 0700 where that
// exists), drawing new characters while the name is taken, at most 65,536
// times; then fails with "too many temporary files exist". Other failures
// give the system's I/O text.
[[nodiscard]] Result<std::filesystem::path> create_work_folder(const std::filesystem::path& temp_folder,
                                                               std::string_view product_name, std::string_view version,
                                                               const RandomCharacter& next = random_alphanumeric);

// Extracts a ZIP archive held in memory into `folder`. Every entry name is
// checked before anything is written: an absolute name, a ".." component or
// a symbolic link is refused, so nothing lands outside the folder, and so is
// a name that Windows reads as a device, a stream or another file name. An
// archive whose entries unpack to more than `budget` bytes in all is refused:
// before anything is written when the sizes it states say so, else where
// the bytes pass the budget. An unreadable archive fails with libzip's text.
[[nodiscard]] Result<void> extract_zip(std::span<const std::uint8_t> bytes, const std::filesystem::path& folder,
                                       std::uint64_t budget);

// The first entry of `folder` (not descending), in the order the system's
// directory listing returns them (readdir on Linux, unsorted), whose
// extension is exactly "exe" (NSIS) or "msi".
[[nodiscard]] Result<Installer> find_installer(const std::filesystem::path& folder);

// Writes the package into the work folder as the installer, or extracts it,
// within `unpack_budget` bytes, and finds the installer inside. A Debian
// package is written as <product>-<version>.deb: apt takes a file by that
// ending.
[[nodiscard]] Result<Installer> prepare_installer(std::span<const std::uint8_t> package, PackageKind kind,
                                                  const std::filesystem::path& work_folder,
                                                  std::string_view product_name, std::string_view version,
                                                  std::uint64_t unpack_budget);

}  // namespace nimbra::update
