/*
 * Checks how update bytes become an installer on disk. The bytes are first told apart by their
 * opening bytes and matched against the operating system, then a private work folder is made, and
 * the package is either written there as it is or unpacked and searched for an installer. The
 * tests feed hand-made archives, literal byte strings and fixture files to these steps, and
 * compare both the error's text and its kind. Tests that touch the disk use their own temporary
 * folders, so no state passes between them, and the refusal tests also list the folder to show
 * that nothing was left behind.
 */
#include "update/package.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

#include "support.hpp"

namespace nimbra::update {
namespace {

using nimbra::testing::TempFolder;
using testing::ZipEntry;

// The span borrows the string's memory and owns nothing. Passing a temporary, as in
// `bytes(testing::read_file(...))`, works because the temporary lives until the end of the full
// expression; storing the span from such a call would leave it dangling.
std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// An unpacking budget that the archives here stay far below.
constexpr std::uint64_t ample = std::uint64_t{1} << 30;

// Walks the folder recursively and gives paths relative to it with forward slashes, directories
// included. The set makes comparisons independent of the order in which the system lists entries;
// an empty folder gives an empty set.
std::set<std::string> listing(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        names.insert(std::filesystem::relative(entry.path(), folder).generic_string());
    return names;
}

TEST(PackageKind, IsToldByTheFirstBytes) {
    using namespace std::string_literals;
    // The `s` suffix keeps embedded zero bytes, so `"MZ\x90\x00"s` is four bytes long, where a
    // plain literal converted to a string would stop at three. The deb cases need the 8-byte
    // `!<arch>\n` and a full 16-byte name field: `debian-binary` is 13 characters and takes three
    // spaces, or a slash and two spaces. With 24 bytes the start is accepted, with 23 it is not.
    const struct {
        std::string start;
        std::optional<PackageKind> kind;
    } cases[] = {
        {"PK\x03\x04rest"s, PackageKind::zip},
        {"PK\x05\x06"s, PackageKind::zip},
        {"PK\x07\x08"s, PackageKind::zip},
        {"PK00PK\x03\x04"s, PackageKind::zip},
        {"MZ"s, PackageKind::executable},
        {"MZ\x90\x00"s, PackageKind::executable},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"s, PackageKind::msi},
        {"PK\x01\x02"s, std::nullopt},
        {"PK00PK\x01\x02"s, std::nullopt},
        {"\xD0\xCF\x11\xE0\xA1\xB1\x1A"s, std::nullopt},
        {"!<arch>\ndebian-binary   1714564800  0     0     100644  4         `\n2.0\n"s, PackageKind::deb},
        {"!<arch>\ndebian-binary/  "s, PackageKind::deb},
        {"!<arch>\ndebian-binary   "s, PackageKind::deb},
        {"!<arch>\ndebian-binary  "s, std::nullopt},  // the name field cut short
        {"!<arch>\ndebian-binaryX  "s, std::nullopt},
        {"!<arch>\ncontrol.tar.gz  "s, std::nullopt},
        {"!<arch>\n/               "s, std::nullopt},
        {"!<arch>\r\ndebian-binary   "s, std::nullopt},
        {"M"s, std::nullopt},
        {""s, std::nullopt},
        {"just a text file\n"s, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto kind = package_kind(bytes(c.start));
        // An empty optional in the table means that an error is expected, not a kind.
        if (c.kind) {
            // ASSERT rather than EXPECT, since the next line dereferences the result and must not
            // run on an error.
            ASSERT_TRUE(kind) << c.start;
            EXPECT_EQ(*kind, *c.kind) << c.start;
        } else {
            ASSERT_FALSE(kind) << c.start;
            EXPECT_EQ(kind.error().message, "invalid updater binary format");
            EXPECT_EQ(kind.error().kind, ErrorKind::invalid_input);
        }
    }
    // Complete fixture files must give the same answers as the short prefixes above.
    EXPECT_EQ(package_kind(bytes(testing::read_file(testing::fixtures() / "nimbra-setup.exe"))).value(),
              PackageKind::executable);
    EXPECT_EQ(package_kind(bytes(testing::read_file(testing::fixtures() / "product.msi"))).value(), PackageKind::msi);
    EXPECT_EQ(package_kind(bytes(testing::read_file(testing::fixtures() / "update.deb"))).value(), PackageKind::deb);
}

// Pairs kinds with system names: linux takes deb alone, windows takes executable, msi and zip, and
// both kinds tried on darwin are turned down. A mismatch carries the same message and error kind
// as bytes that match no format.
TEST(PackageKind, OnlyTheKindsOfTheRunningSystemFit) {
    const struct {
        PackageKind kind;
        std::string os;
        bool fits;
    } cases[] = {
        {PackageKind::deb, "linux", true},          {PackageKind::executable, "linux", false},
        {PackageKind::msi, "linux", false},         {PackageKind::zip, "linux", false},
        {PackageKind::executable, "windows", true}, {PackageKind::msi, "windows", true},
        {PackageKind::zip, "windows", true},        {PackageKind::deb, "windows", false},
        {PackageKind::deb, "darwin", false},        {PackageKind::zip, "darwin", false},
    };
    for (const auto& c : cases) {
        const auto fits = check_package_fits(c.kind, c.os);
        // The kind is printed as a number so that a failing row can be found in the table.
        EXPECT_EQ(static_cast<bool>(fits), c.fits) << c.os << " " << static_cast<int>(c.kind);
        if (!fits) {
            EXPECT_EQ(fits.error().message, "invalid updater binary format");
            EXPECT_EQ(fits.error().kind, ErrorKind::invalid_input);
        }
    }
}

TEST(WorkFolder, IsNamedAfterProductAndVersionWithSixRandomCharacters) {
    TempFolder temp;
    const auto first = create_work_folder(temp.path(), "Nimbra", "1.1.0");
    const auto second = create_work_folder(temp.path(), "Nimbra", "1.1.0");
    ASSERT_TRUE(first && second);
    // The first folder still exists when the second is made, so its name is taken and the two must
    // differ even if the same characters were drawn twice.
    EXPECT_NE(*first, *second);
    for (const auto& folder : {*first, *second}) {
        EXPECT_EQ(folder.parent_path(), temp.path());
        // `regex_match` has to cover the whole name, so extra characters at either end fail. The
        // dots are escaped because a bare dot would match any character.
        EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("Nimbra-1\\.1\\.0-updater-[A-Za-z0-9]{6}")))
            << folder;
        struct stat status {};
        ASSERT_EQ(::stat(folder.c_str(), &status), 0);
        // `st_mode` also holds the file type, so the mask keeps just the permission bits. 0700
        // gives the owner full access and group and others none.
        EXPECT_EQ(status.st_mode & 0777, 0700u);
    }
}

// Replaces the random source with a constant one, so that each attempt yields the same name and
// the limit on retries can be reached and counted.
TEST(WorkFolder, GivesUpAfter65536TakenNames) {
    TempFolder temp;
    std::size_t draws = 0;
    // Captures `draws` by reference, which lets the test reset the counter between calls.
    const RandomCharacter always_a = [&draws] {
        ++draws;
        return 'A';
    };
    // Takes the name ending in `AAAAAA`, so that the next call meets it on each attempt.
    ASSERT_TRUE(create_work_folder(temp.path(), "Nimbra", "1.1.0", always_a));
    // The successful call above drew characters too; without the reset they would be added to the
    // count checked below.
    draws = 0;
    const auto taken = create_work_folder(temp.path(), "Nimbra", "1.1.0", always_a);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().message, "too many temporary files exist");
    EXPECT_EQ(taken.error().kind, ErrorKind::io);
    // Six characters per attempt over 65,536 attempts make 393,216 draws, which shows that the
    // whole suffix is drawn anew after each clash.
    EXPECT_EQ(draws, 65'536u * 6);

    // A file of that name counts as taken as well; a missing parent fails with the system's text.
    const auto missing = create_work_folder(temp.path() / "absent", "Nimbra", "1.1.0");
    ASSERT_FALSE(missing);
    // A missing parent is reported as itself and not as a run of taken names.
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

TEST(Zip, ExtractsAndFindsTheFirstInstaller) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    const auto msi = testing::read_file(testing::fixtures() / "product.msi");
    // A name ending in a slash is a directory entry with no content. `kind` defaults to nsis, so
    // rows with an executable or with no installer leave it out.
    const struct {
        std::vector<ZipEntry> entries;
        std::string installer;  // empty: none found
        InstallerKind kind = InstallerKind::nsis;
    } cases[] = {
        {{{"setup.exe", nsis}, {"readme.txt", "read me"}}, "setup.exe"},
        {{{"readme.txt", "read me"}, {"product.msi", msi}}, "product.msi", InstallerKind::msi},
        {{{"docs/", ""}, {"docs/readme.txt", "read me"}, {"setup.exe", nsis}}, "setup.exe"},
        {{{"readme.txt", "read me"}}, ""},
        // Only the top level counts, and only exact, lower-case extensions.
        {{{"bin/", ""}, {"bin/setup.exe", nsis}}, ""},
        {{{"SETUP.EXE", nsis}, {"setup.exe.txt", "x"}, {"setup.msix", "x"}}, ""},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto archive = testing::make_zip(c.entries);
        ASSERT_EQ(package_kind(bytes(archive)).value(), PackageKind::zip);
        const auto installer =
            prepare_installer(bytes(archive), PackageKind::zip, folder.path(), "Nimbra", "1.1.0", ample);
        // Checked before looking at the result, because extraction comes before the search: the
        // entries are on disk even when no installer is found among them.
        for (const auto& entry : c.entries) {
            EXPECT_TRUE(std::filesystem::exists(folder.path() / entry.name)) << entry.name;
            if (!entry.name.ends_with('/')) {
                EXPECT_EQ(testing::read_file(folder.path() / entry.name), entry.content);
            }
        }
        if (c.installer.empty()) {
            ASSERT_FALSE(installer);
            EXPECT_EQ(installer.error().message, "binary for the current target not found in the archive");
            EXPECT_EQ(installer.error().kind, ErrorKind::not_found);
        } else {
            ASSERT_TRUE(installer) << installer.error().message;
            EXPECT_EQ(installer->file, folder.path() / c.installer);
            EXPECT_EQ(installer->kind, c.kind);
        }
    }
}

// All three names qualify as installers, so the choice rests on listing order alone. The expected
// name is read from the folder at run time, since the order is up to the file system.
TEST(Zip, TheFirstInstallerInTheSystemsListingOrderWins) {
    TempFolder folder;
    const auto archive = testing::make_zip({{"a.exe", "MZ"}, {"b.msi", "x"}, {"c.exe", "MZ"}});
    ASSERT_TRUE(extract_zip(bytes(archive), folder.path(), ample));
    // The first name readdir returns, whatever the archive's order was.
    std::string expected;
    DIR* listing_handle = ::opendir(folder.path().c_str());
    ASSERT_NE(listing_handle, nullptr);
    while (const dirent* entry = ::readdir(listing_handle)) {
        // Copied into a string because a later `readdir` or the `closedir` may invalidate the
        // entry's own buffer.
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            expected = name;
            break;
        }
    }
    ::closedir(listing_handle);
    // Nothing may change the folder between the listing above and this call, or the two could see
    // different orders.
    const auto installer = find_installer(folder.path());
    ASSERT_TRUE(installer);
    EXPECT_EQ(installer->file.filename().string(), expected);
}

TEST(Zip, EntriesThatWouldLeaveTheFolderAreRefusedBeforeAnythingIsWritten) {
    // Several rows put a harmless `setup.exe` first. If names were checked one at a time while
    // writing, that file would already be on disk when the bad entry was met. A third member of
    // `true` makes the entry a symbolic link whose content is its target.
    const struct {
        std::vector<ZipEntry> entries;
        std::string message;
    } cases[] = {
        {{{"setup.exe", "MZ"}, {"../evil.exe", "MZ"}},
         "the archive entry `../evil.exe` would be written outside the update folder"},
        {{{"setup.exe", "MZ"}, {"sub/../../evil.exe", "MZ"}},
         "the archive entry `sub/../../evil.exe` would be written outside the update folder"},
        {{{"..\\evil.exe", "MZ"}}, "the archive entry `..\\evil.exe` would be written outside the update folder"},
        {{{"/tmp/evil.exe", "MZ"}}, "the archive entry `/tmp/evil.exe` would be written outside the update folder"},
        {{{"C:/evil.exe", "MZ"}}, "the archive entry `C:/evil.exe` would be written outside the update folder"},
        {{{"setup.exe", "MZ"}, {"link", "/etc", true}}, "the archive entry `link` is a symbolic link"},
        {{{"link/", ""}, {"link", "..", true}}, "the archive entry `link` is a symbolic link"},
    };
    for (const auto& c : cases) {
        // The work folder sits inside another temporary folder so that an escape of one level is
        // visible. For example, `sub/../../evil.exe` goes one down and two up, and would land
        // beside `work`.
        TempFolder outer;
        const auto work = outer.path() / "work";
        std::filesystem::create_directory(work);
        const auto extracted = extract_zip(bytes(testing::make_zip(c.entries)), work, ample);
        ASSERT_FALSE(extracted) << c.message;
        EXPECT_EQ(extracted.error().message, c.message);
        EXPECT_EQ(extracted.error().kind, ErrorKind::refused) << c.message;
        // The listing covers both places at once: a file inside `work` or next to it would add a
        // second name to the set.
        EXPECT_EQ(listing(outer.path()), std::set<std::string>{"work"}) << c.message;
    }
}

TEST(Zip, NamesThatWindowsReadsAsSomethingElseAreRefusedBeforeAnythingIsWritten) {
    // The names fall into groups: device names in any letter case, with or without extensions, in
    // any part of the path; device names with a superscript digit, spelled here as UTF-8 bytes;
    // names with a colon; and parts ending in a dot or a space. `docs\\aux.txt` shows that a
    // backslash separates parts as well.
    for (const std::string name : {"CON",
                                   "con.exe",
                                   "NUL",
                                   "nul.txt",
                                   "AUX.tar.gz",
                                   "PRN",
                                   "Com1",
                                   "COM9.exe",
                                   "lpt1",
                                   "LPT9.msi",
                                   "CONIN$",
                                   "conout$.txt",
                                   "COM\xC2\xB9.exe",
                                   "LPT\xC2\xB3",
                                   "CON .txt",
                                   "docs/nul",
                                   "NUL/setup.exe",
                                   "docs\\aux.txt",
                                   "setup.exe:hidden",
                                   "setup.exe::$DATA",
                                   "docs/a:b/setup.exe",
                                   "setup.exe.",
                                   "setup.exe ",
                                   "...",
                                   "docs./setup.exe",
                                   "docs /setup.exe"}) {
        TempFolder outer;
        const auto work = outer.path() / "work";
        std::filesystem::create_directory(work);
        const auto archive = testing::make_zip({{"setup.exe", "MZ"}, {name, "MZ"}});
        const auto extracted = extract_zip(bytes(archive), work, ample);
        ASSERT_FALSE(extracted) << name;
        EXPECT_EQ(extracted.error().message,
                  "the archive entry `" + name + "` has a name that Windows reads as another file or a device");
        EXPECT_EQ(extracted.error().kind, ErrorKind::refused) << name;
        // The ordinary `setup.exe` placed first must be absent too, so the refusal covers the
        // whole archive.
        EXPECT_TRUE(listing(work).empty()) << name;
    }
    // Names near those are files like any other.
    for (const std::string name :
         {"console.exe", "auxiliary.txt", "COM.exe", "COM10.txt", "LPT0.exe", "nul-setup.exe", "a..b.exe", ".config",
          "docs/.hidden", "./setup.exe", "con-tents/x.txt", "COM\xC2\xB9x.txt"}) {
        // Each of these names misses a rule narrowly: `COM10` has two digits, `LPT0` has a digit
        // outside 1 to 9, `a..b.exe` has its dots inside the name, and `.config` starts with a dot
        // but does not end with one.
        TempFolder folder;
        const auto extracted = extract_zip(bytes(testing::make_zip({{name, "x"}})), folder.path(), ample);
        ASSERT_TRUE(extracted) << name << ": " << extracted.error().message;
        EXPECT_EQ(testing::read_file(folder.path() / name), "x") << name;
    }
}

TEST(Zip, AnArchiveThatUnpacksPastTheBudgetIsRefused) {
    // Compressed, these are a few kilobytes: the budget counts what they unpack to.
    const std::string megabyte(std::size_t{1024} * 1024, '\0');
    // A megabyte here is 1,048,576 bytes. The first row unpacks to two bytes more than its budget,
    // and the second to 2,097,153 against 2,097,152, although none of its entries is too large
    // alone. The third meets its budget exactly and passes, so the limit is inclusive; a budget of
    // zero still admits empty entries.
    const struct {
        std::string what;
        std::vector<ZipEntry> entries;
        std::uint64_t budget;
        bool refused;
    } cases[] = {
        {"one entry over", {{"setup.exe", "MZ" + megabyte}}, megabyte.size(), true},
        {"together over", {{"setup.exe", megabyte}, {"b.bin", megabyte}, {"c.bin", "x"}}, 2 * megabyte.size(), true},
        {"exactly the budget", {{"setup.exe", megabyte}, {"b.bin", megabyte}}, 2 * megabyte.size(), false},
        {"empty entries", {{"docs/", ""}, {"setup.exe", ""}}, 0, false},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const auto archive = testing::make_zip(c.entries);
        // Makes sure the archives really are small: at under 65,536 bytes, the refused ones would
        // pass if their compressed size were what counted.
        ASSERT_LT(archive.size(), 64u * 1024) << c.what;
        const auto extracted = extract_zip(bytes(archive), folder.path(), c.budget);
        if (!c.refused) {
            EXPECT_TRUE(extracted) << c.what << ": " << extracted.error().message;
            continue;
        }
        ASSERT_FALSE(extracted) << c.what;
        EXPECT_EQ(extracted.error().message, "the archive unpacks to more than " + std::to_string(c.budget) +
                                                 " bytes, the most an update may hold")
            << c.what;
        EXPECT_EQ(extracted.error().kind, ErrorKind::refused) << c.what;
        // In the second row the first two entries fit within the budget by themselves, yet neither
        // may remain after the refusal.
        EXPECT_TRUE(listing(folder.path()).empty()) << c.what;
    }
}

TEST(Zip, AnUnreadableArchiveFailsWithTheReadersText) {
    TempFolder folder;
    // The four signature bytes are enough for `package_kind` to call this a zip, but the filler
    // has no central directory for a reader to find. The failure is `invalid_input`, distinct from
    // the `refused` given to readable archives with unacceptable entries.
    const std::string broken = std::string("PK\x03\x04", 4) + std::string(200, 'x');
    const auto extracted = extract_zip(bytes(broken), folder.path(), ample);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().message, "Not a zip archive");
    EXPECT_EQ(extracted.error().kind, ErrorKind::invalid_input);
}

TEST(Installer, ExecutablesAndMsiPackagesAreWrittenUnderTheirInstallerNames) {
    TempFolder folder;
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    const auto msi = testing::read_file(testing::fixtures() / "product.msi");
    // These kinds are not unpacked: the bytes are written unchanged under a name built from the
    // product and version. All three packages can share one folder because their names differ.
    const auto exe = prepare_installer(bytes(nsis), PackageKind::executable, folder.path(), "Nimbra", "1.1.0", ample);
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->file, folder.path() / "Nimbra-1.1.0-installer.exe");
    EXPECT_EQ(exe->kind, InstallerKind::nsis);
    EXPECT_EQ(testing::read_file(exe->file), nsis);
    const auto package = prepare_installer(bytes(msi), PackageKind::msi, folder.path(), "Nimbra", "1.1.0", ample);
    ASSERT_TRUE(package);
    EXPECT_EQ(package->file, folder.path() / "Nimbra-1.1.0-installer.msi");
    EXPECT_EQ(package->kind, InstallerKind::msi);
    EXPECT_EQ(testing::read_file(package->file), msi);

    const auto deb = testing::read_file(testing::fixtures() / "update.deb");
    const auto debian = prepare_installer(bytes(deb), PackageKind::deb, folder.path(), "Nimbra", "1.1.0", ample);
    ASSERT_TRUE(debian);
    // The deb name has no `-installer` part, unlike the other two.
    EXPECT_EQ(debian->file, folder.path() / "Nimbra-1.1.0.deb");
    EXPECT_EQ(debian->kind, InstallerKind::deb);
    EXPECT_EQ(testing::read_file(debian->file), deb);

    // `prepare_installer` does not create its target folder, so the folder must exist beforehand;
    // otherwise the system's own error comes back.
    const auto unwritable =
        prepare_installer(bytes(nsis), PackageKind::executable, folder.path() / "absent", "Nimbra", "1.1.0", ample);
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error().message, "No such file or directory");
    EXPECT_EQ(unwritable.error().kind, ErrorKind::not_found);
}

}  // namespace
}  // namespace nimbra::update
