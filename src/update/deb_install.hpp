#pragma once
// Installing a verified Debian package update with the system's package
// tool: apt resolves its dependencies, polkit elevates when Nimbra does not
// run as root. Nothing goes through a shell; the package path is an argument.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "platform/process.hpp"

namespace nimbra::update {

// Absolute paths in a real build (see the build settings).
struct PackageTools {
    std::string elevator;      // runs the package tool as root: pkexec
    std::string package_tool;  // apt-get
    // Read a package file's control data, and the installed package's:
    // dpkg's own tools, where dpkg (an essential package) puts them.
    std::string reader = "/usr/bin/dpkg-deb";
    std::string query = "/usr/bin/dpkg-query";
};

// The command that installs the package file at `package`:
// <package tool> -o DPkg::Lock::Timeout=<seconds> install -y <package>,
// preceded by the elevator when
// `elevate`. The path must be absolute: apt takes an argument that starts
// with "/" for a file to install, and anything else for the name of a
// package in its archives. Fails on a relative path.
[[nodiscard]] Result<std::vector<std::string>> deb_install_arguments(const std::filesystem::path& package, bool elevate,
                                                                     const PackageTools& tools);

// The text the page hears for a run of that command that did not install,
// or nothing when it did (exit status 0). Exit statuses 126 and 127 are the
// elevator's own when elevated: the user refused the password prompt; or
// no authorisation (no polkit agent to ask, or not allowed). A tool that
// could not get dpkg's lock in its time says that the system was busy.
[[nodiscard]] std::optional<std::string> deb_install_failure(const platform::ProgramRun& run, bool elevated,
                                                             const PackageTools& tools);

// Runs the command through the process's `run_program` and waits for it: an
// error with the page's text when the package was not installed.
[[nodiscard]] Result<void> install_deb(platform::Process& process, const std::filesystem::path& package,
                                       const PackageTools& tools);

}  // namespace nimbra::update
