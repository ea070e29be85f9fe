#pragma once
// What a Debian package update says it is, read by dpkg's own tools, and
// whether it is the package the update offered: Nimbra's, for this
// architecture, of the offered version. A maker-signed package of another
// name would otherwise reach the package tool, which runs as root.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "platform/process.hpp"
#include "update/version.hpp"

namespace nimbra::update {

// The three fields of a package's control data that decide what it installs.
struct DebControl {
    std::string package;
    std::string version;
    std::string architecture;
};

// What the update must install.
struct ExpectedPackage {
    std::string name;          // Nimbra's own package name
    std::string architecture;  // the build's; "all" fits too
    std::string version;       // the dotted text the manifest offered
    Version running;           // what runs now; the package must be newer
};

// The fields out of what `dpkg-deb --field <file> Package Version
// Architecture` prints ("Name: value" lines); an error naming the first
// field it lacks.
[[nodiscard]] Result<DebControl> parse_deb_fields(std::string_view output);

// Runs dpkg-deb (`reader`) on the package file and reads its fields. The
// error says why the package cannot be read.
[[nodiscard]] Result<DebControl> read_deb_control(platform::Process& process, const std::filesystem::path& package,
                                                  const std::string& reader);

// Refuses, with the page's text, a package that is not the expected one.
[[nodiscard]] Result<void> check_deb_control(const DebControl& control, const ExpectedPackage& expected);

// The version of `package` that dpkg has installed, or nothing when it is
// not installed (or only half: unpacked, configured badly, removed).
// Asks dpkg-query (`query`); an error when that cannot be run.
[[nodiscard]] Result<std::optional<std::string>> installed_deb_version(platform::Process& process,
                                                                       const std::string& package,
                                                                       const std::string& query);

}  // namespace nimbra::update
