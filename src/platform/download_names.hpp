#pragma once
// Where a download goes, as plain functions every backend shares: the name
// a server or page suggested made safe to be one file's name, and the first
// free name for it in the download folder, so that a download never
// overwrites or deletes a file that is there ("report.pdf", then
// "report (1).pdf", "report (2).pdf", ...).

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace nimbra::platform {

// The name given when the suggestion leaves nothing usable.
inline constexpr std::string_view fallback_download_name = "download";

// `suggested` (a Content-Disposition file name, the last part of an address)
// as the name of one file in one folder on every system: only its last path
// component; path separators, control characters and the characters Windows
// refuses in a name (< > : " | ? *) become "_"; blanks and dots at either end
// go (a leading dot would hide the file, a trailing one Windows drops); a
// name Windows keeps for a device ("CON", "nul.txt", "COM1.log") gets a
// leading "_". What is left empty, "." or "..", is fallback_download_name.
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// `name` with " (n)" before its extension ("report (1).pdf"); a ".tar.*"
// double extension stays whole ("logs (1).tar.gz"), and a name without one
// gets it at the end ("README (1)"). 0 gives the name itself.
[[nodiscard]] std::string numbered_download_name(std::string_view name, unsigned n);

// The first of name, "name (1)", "name (2)", ... in `folder` for which
// `taken` is false. The caller still creates the file without overwriting
// (another program may take the name in between) and asks again if it must.
[[nodiscard]] std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name,
                                                       const std::function<bool(const std::filesystem::path&)>& taken);

// What the user is told once a download ends: the window's title and its line.
inline constexpr std::string_view download_saved_title = "Download complete";
inline constexpr std::string_view download_failed_title = "Download failed";
// "“report (1).pdf” was saved in /home/u/Downloads."
[[nodiscard]] std::string download_saved_text(std::string_view file_name, std::string_view folder);
// "“report.pdf” could not be downloaded: <reason>"
[[nodiscard]] std::string download_failed_text(std::string_view file_name, std::string_view reason);

}  // namespace nimbra::platform
