/*
 * Pins down how a name suggested for a download turns into a file path and a message. A suggestion
 * is first reduced to one harmless file name, a number can then be worked into it, and the search
 * for a free path tries such names in turn until its callback reports one as not taken. The tests
 * work on strings and an in-memory set, so they need no real folder.
 */
#include "platform/download_names.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace nimbra::platform {
namespace {

TEST(DownloadNames, SuggestionsBecomeTheNameOfOneFileInTheFolder) {
    // Only what follows the last slash or backslash counts, and dots and blanks then go from both
    // ends: "../../.bashrc" gives ".bashrc", then "bashrc", while " . . " leaves nothing and
    // becomes "download". Device names are matched in any case on the part before the first dot,
    // so "com1.tar.gz" gets its "_" but "com10.txt" does not.
    const struct {
        const char* suggested;
        const char* name;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"Rapport été 2026.pdf", "Rapport été 2026.pdf"},
        {"../../.bashrc", "bashrc"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\Windows\\evil.exe", "evil.exe"},
        {"a:b*c?d\"e<f>g|h.txt", "a_b_c_d_e_f_g_h.txt"},
        {"line\nbreak\t.txt", "line_break_.txt"},
        {"  spaced.txt  ", "spaced.txt"},
        {"trailing dot.", "trailing dot"},
        {".hidden", "hidden"},
        {"", "download"},
        {".", "download"},
        {"..", "download"},
        {"folder/", "download"},
        {" . . ", "download"},
        // Windows' device names are no files there.
        {"con.txt", "_con.txt"},
        {"NUL", "_NUL"},
        {"Aux .log", "_Aux .log"},
        {"com1.tar.gz", "_com1.tar.gz"},
        {"LPT9", "_LPT9"},
        {"console.txt", "console.txt"},
        {"com10.txt", "com10.txt"},
        {"com0", "com0"},
        {"prn-notes.txt", "prn-notes.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.name) << c.suggested;
}

TEST(DownloadNames, ANumberGoesBeforeTheExtension) {
    // The last dot starts the extension, unless it is the name's first character, as in
    // ".profile". Zero leaves the name alone, and a number already there is kept as plain text.
    const struct {
        const char* name;
        unsigned n;
        const char* numbered;
    } cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"},
        {"logs.tar.gz", 1, "logs (1).tar.gz"},
        {"tar.gz", 1, "tar (1).gz"},
        {"my.data.csv", 2, "my.data (2).csv"},
        {"README", 1, "README (1)"},
        {".profile", 1, ".profile (1)"},
        {"report (1).pdf", 1, "report (1) (1).pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(numbered_download_name(c.name, c.n), c.numbered) << c.name << " " << c.n;
}

TEST(DownloadNames, TheFirstFreeNameIsChosenAndNothingThereIsReused) {
    const std::filesystem::path folder = "/home/u/Downloads";
    std::set<std::filesystem::path> there;
    // Captures the set by reference, so each path inserted below is taken at the next call.
    const auto taken = [&there](const std::filesystem::path& path) { return there.contains(path); };
    for (const char* expected : {"report.pdf", "report (1).pdf", "report (2).pdf", "report (3).pdf"}) {
        const auto path = free_download_path(folder, "report.pdf", taken);
        EXPECT_EQ(path, folder / expected);
        there.insert(path);
    }
    // A gap left by a file the user deleted is used again; nothing else is.
    there.erase(folder / "report (1).pdf");
    // With "report.pdf", (2) and (3) still there, the answer is (1): the search restarts from the
    // plain name and does not continue after the highest number.
    EXPECT_EQ(free_download_path(folder, "report.pdf", taken), folder / "report (1).pdf");
    EXPECT_EQ(free_download_path(folder, "other.pdf", taken), folder / "other.pdf");
}

TEST(DownloadNames, TheUserIsToldWhereTheFileWentOrWhyItDidNot) {
    EXPECT_EQ(download_saved_text("report (1).pdf", "/home/u/Downloads"),
              "\u201creport (1).pdf\u201d was saved in /home/u/Downloads.");
    // The reason is passed on word for word, with no full stop added after it.
    EXPECT_EQ(download_failed_text("report.pdf", "Connection terminated unexpectedly"),
              "\u201creport.pdf\u201d could not be downloaded: Connection terminated unexpectedly");
}

}  // namespace
}  // namespace nimbra::platform
