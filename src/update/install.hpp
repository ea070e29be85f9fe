#pragma once
// Downloading, verifying and starting an update's installer.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "update/check.hpp"
#include "update/updater.hpp"

namespace nimbra::update {

// GETs the package at `url` into one buffer and checks its minisign signature
// (Base64 of the .minisig file) with `pubkey` (the updater key setting),
// hashing each piece of an "ED" package as it arrives; an "Ed" package is
// checked whole once it is in. The bytes, once verified; else the
// download's error (a package over `size_limit` bytes among them), then the
// key's, the signature's or the check's text. Blocks the calling thread.
[[nodiscard]] Result<std::string> download_verified_package(const std::string& url, const HttpOptions& http,
                                                            std::uint64_t size_limit, std::string_view pubkey,
                                                            std::string_view signature);

// What is left to do once an update installed.
enum class AfterInstall {
    exiting,  // the installer was started and the exit requested
    restart,  // the new version is installed: restart into its launcher
};

// Downloads the package, verifies its minisign signature with the updater's
// key and checks that its kind installs on this system. Nothing is written
// to disk before that. Then it writes the package into a fresh work folder:
// - a Windows package: builds the installer's command, runs the shell's
//   clean-up, starts the installer through the shell and asks the shell to
//   end the process with status 0 (exiting). On a shell that cannot start
//   installers it fails before writing anything.
// - a Debian package: installs it with the package tool, elevated when not
//   root, and waits (restart). A refused or failed install is an error with
//   the page's text; the running program is untouched. The work folder goes
//   once the package tool has finished, whatever its outcome.
// Runs on the calling update task's thread.
[[nodiscard]] Result<AfterInstall> fetch_and_install_package(const Updater& updater, const Update& update);

// Why this copy cannot install updates at all, found before anything is
// downloaded: a Linux copy that no package installed (built from source)
// has no package to update, and one of another packaging has no installer
// here. Nothing when it can.
[[nodiscard]] std::optional<std::string> install_refusal(const Updater& updater);

}  // namespace nimbra::update
