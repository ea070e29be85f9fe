#pragma once
// Downloading, verifying and starting an update's installer.

#include <cstdint>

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

// Downloads the package, verifies its minisign signature with the updater's
// key, writes the installer into a fresh work folder, builds its command,
// runs the shell's clean-up, starts the installer through the shell and asks
// the shell to end the process with status 0. Nothing is written to disk
// before the signature verified. Success means the exit was requested. On a
// shell that cannot start installers it fails before writing anything. Runs
// on the calling update task's thread.
[[nodiscard]] Result<void> fetch_and_install_package(const Updater& updater, const Update& update);

}  // namespace nimbra::update
