#include "platform/download_names.hpp"

namespace nimbra::platform {
namespace {

// Path separators and what Windows refuses in a name, wherever the file goes.
constexpr std::string_view replaced_characters = "/\\<>:\"|?*";

bool replaced_in_a_name(unsigned char c) {
    return c < 0x20 || c == 0x7f || replaced_characters.find(static_cast<char>(c)) != std::string_view::npos;
}

bool trimmed(char c) { return c == ' ' || c == '.'; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9, with or without an extension, name
// a device on Windows, not a file: what is written there is lost.
bool names_a_device(std::string_view name) {
    auto stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (const char c : stem) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '1' &&
           upper[3] <= '9';
}

// Where the extension starts in `name`, or its end when it has none. A name
// that is only a leading dot and letters (".profile") has none.
std::size_t extension_start(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name.size();
    const auto tar = name.rfind(".tar.", dot);
    if (tar != std::string_view::npos && tar > 0 && tar + 4 == dot) return tar;
    return dot;
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    // Only the last path component, whichever system's separator it uses.
    const auto last_separator = suggested.find_last_of("/\\");
    if (last_separator != std::string_view::npos) suggested.remove_prefix(last_separator + 1);
    std::string name;
    name.reserve(suggested.size());
    for (const char c : suggested) name += replaced_in_a_name(static_cast<unsigned char>(c)) ? '_' : c;
    std::size_t begin = 0;
    std::size_t end = name.size();
    while (begin < end && trimmed(name[begin])) ++begin;
    while (end > begin && trimmed(name[end - 1])) --end;
    name = name.substr(begin, end - begin);
    if (name.empty()) return std::string(fallback_download_name);
    if (names_a_device(name)) return "_" + name;
    return name;
}

std::string numbered_download_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const auto split = extension_start(name);
    return std::string(name.substr(0, split)) + " (" + std::to_string(n) + ")" + std::string(name.substr(split));
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::function<bool(const std::filesystem::path&)>& taken) {
    for (unsigned n = 0;; ++n) {
        // The name is UTF-8 on every system (a narrow string would be read
        // in the ANSI code page on Windows).
        const std::string numbered = numbered_download_name(name, n);
        auto candidate = folder / std::u8string_view(reinterpret_cast<const char8_t*>(numbered.data()), numbered.size());
        if (!taken(candidate)) return candidate;
    }
}

std::string download_saved_text(std::string_view file_name, std::string_view folder) {
    return "\u201c" + std::string(file_name) + "\u201d was saved in " + std::string(folder) + ".";
}

std::string download_failed_text(std::string_view file_name, std::string_view reason) {
    return "\u201c" + std::string(file_name) + "\u201d could not be downloaded: " + std::string(reason);
}

}  // namespace nimbra::platform
