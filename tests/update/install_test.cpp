/*
 * Drives fetch_and_install_package from the download to the hand-off, and checks both the result
 * it returns and the traces it leaves: requests at a loopback server, calls recorded by the
 * fixture's shell and process, and files in the fixture's temp folder. A Windows installation ends
 * with the installer started and an exit requested; a Debian one ends with the package tool
 * finished and a restart left to the caller. Table rows each build a new fixture, so no recorded
 * call or leftover folder passes from one row to the next. Where a server is used it comes before
 * the fixture, because its URL goes into the updater's settings.
 */
#include "update/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "build_settings.hpp"
#include "support.hpp"
#include "update/base64.hpp"
#include "update/messages.hpp"

namespace nimbra::update {
namespace {

using testing::Algorithm;
using testing::LoopbackServer;
using testing::UpdaterFixture;

// The fixed version 1.1.0 shows up again in the expected folder and file names, such as
// `Nimbra-1.1.0-installer.exe`, so changing it here means changing those expectations too.
Update update_at(const std::string& url, const std::string& signature) {
    return Update{"1.1.0", "1.0.1", "Fixes", std::nullopt, url, signature};
}

// Looks at the top level only, and directory_iterator promises no order. Callers therefore check
// that exactly one entry exists before they use index 0.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) found.push_back(entry.path());
    return found;
}

// One successful Windows hand-off: what is served and signed, and what the shell must then have
// been asked to start.
struct HandOffCase {
    std::string name;
    std::string package;
    Algorithm algorithm;
    std::vector<std::string> process_arguments;
    std::string installer;   // the file started, relative to the work folder, or "msiexec"
    std::string parameters;  // "{package}" stands for the installer's path
};

// Each row follows a package through the whole Windows path. The served bytes are signed with the
// fixture key, so a row fails only if preparing or starting the installer goes wrong, not because
// of its signature.
TEST(FetchAndInstall, VerifiesPreparesCleansUpStartsTheInstallerAndExits) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    const auto msi = testing::read_file(testing::fixtures() / "product.msi");
    // The readme stands before setup.exe, so an implementation that simply took the first entry of
    // the archive would fail this row.
    const auto zip = testing::make_zip({{"readme.txt", "read me"}, {"setup.exe", nsis}});
    // Arguments are quoted one by one after `/ARGS` for the exe. For msiexec they sit inside a
    // property value that is itself quoted, so each inner quote is doubled: `My Files` becomes
    // `"My Files"` and then `"""My Files"""`.
    const HandOffCase cases[] = {
        {"nsis", nsis, Algorithm::prehashed, {}, "Nimbra-1.1.0-installer.exe", "/P /R /UPDATE /ARGS"},
        {"nsis legacy", nsis, Algorithm::legacy, {}, "Nimbra-1.1.0-installer.exe", "/P /R /UPDATE /ARGS"},
        {"nsis arguments",
         nsis,
         Algorithm::prehashed,
         {"My Files", "/hidden"},
         "Nimbra-1.1.0-installer.exe",
         "/P /R /UPDATE /ARGS \"My Files\" \"/hidden\""},
        {"msi",
         msi,
         Algorithm::prehashed,
         {"My Files"},
         "msiexec",
         "/i {package} /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"\"My Files\"\"\""},
        {"zip", zip, Algorithm::legacy, {}, "setup.exe", "/P /R /UPDATE /ARGS"},
    };
    for (const auto& c : cases) {
        LoopbackServer server(true);
        server.reply("/package", {200, c.package, "application/octet-stream"});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
        // The expected msiexec path is built from this variable: `C:\Windows` plus
        // `\System32\msiexec.exe`. Only the msi row depends on it.
        fixture.test_app.process->variables["SYSTEMROOT"] = "C:\\Windows";
        auto updater = fixture.open();
        // These must be set before the install call, since they end up in the parameters the
        // installer is started with.
        updater.process_arguments = c.process_arguments;

        const auto installed = fetch_and_install_package(
            updater, update_at(server.url("/package"), testing::sign(c.package, c.algorithm)));
        // An ASSERT, because the next line dereferences the result and would have no value to read
        // after a failure.
        ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
        EXPECT_EQ(*installed, AfterInstall::exiting);

        // Exactly one entry means that the download left no stray file beside the work folder.
        const auto folders = entries(fixture.temp.path());
        ASSERT_EQ(folders.size(), 1u) << c.name;
        const auto& work = folders[0];
        // The last six characters differ from run to run, so the name is matched by a pattern; the
        // dots of the version are escaped to match only dots.
        EXPECT_TRUE(std::regex_match(work.filename().string(), std::regex("Nimbra-1\\.1\\.0-updater-[A-Za-z0-9]{6}")));
        // For msiexec the file started is not the package, so the package's own name is spelled
        // out. In the other rows the started file is the package or, for the zip, the setup.exe
        // unpacked from it.
        const auto package_path = c.installer == "msiexec" ? work / "Nimbra-1.1.0-installer.msi" : work / c.installer;
        // The zip row compares with nsis because the file on disk is the unpacked installer, byte
        // for byte, and not the archive that was served.
        EXPECT_EQ(testing::read_file(package_path), c.name == "zip" ? nsis : c.package) << c.name;

        const auto starts = fixture.test_app.shell->installer_starts();
        ASSERT_EQ(starts.size(), 1u) << c.name;
        const std::filesystem::path expected_file =
            c.installer == "msiexec" ? std::filesystem::path("C:\\Windows\\System32\\msiexec.exe") : package_path;
        EXPECT_EQ(starts[0].file, expected_file) << c.name;
        // The braces are escaped because they are repeat counts in a regular expression. Rows
        // without `{package}` pass through the replacement unchanged.
        EXPECT_EQ(starts[0].parameters,
                  std::regex_replace(c.parameters, std::regex("\\{package\\}"), package_path.string()))
            << c.name;

        // The page is asked first; then the clean-up, the installer and
        // the exit with status 0.
        const auto calls = fixture.test_app.shell->calls();
        // The indexes below subtract up to 4 from an unsigned size. With fewer calls they would
        // wrap to a huge index, so the test has to stop here first.
        ASSERT_GE(calls.size(), 4u);
        // Counting from the end leaves calls made earlier out of the comparison while fixing the
        // order of the last four. A recorded call is its name, a space and its argument, so a call
        // without an argument ends in a space.
        EXPECT_EQ(calls[calls.size() - 4], "when_pages_let_go ");
        EXPECT_EQ(calls[calls.size() - 3], "cleanup_before_exit ");
        EXPECT_EQ(calls[calls.size() - 2], "start_installer " + expected_file.string());
        EXPECT_EQ(calls[calls.size() - 1], "request_exit 0");
        // By the time the exit is requested the main window must already be hidden.
        EXPECT_FALSE(fixture.test_app.shell->window("main")->visible);
        // The download is the last request the server sees, so its Accept header is the one found
        // at the back.
        EXPECT_EQ(server.requests().back().accept, "application/octet-stream");
    }
}

// A page whose user stays keeps this version running: no installer, no
// exit, the window as it was.
TEST(FetchAndInstall, APageWhoseUserStaysStartsNoInstaller) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    LoopbackServer server(true);
    server.reply("/package", {200, nsis, "application/octet-stream"});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    // Has to be set before the install call, because the shell is asked about its pages during
    // that call.
    fixture.test_app.shell->pages_stay = true;
    auto updater = fixture.open();
    const auto installed =
        fetch_and_install_package(updater, update_at(server.url("/package"), testing::sign(nsis)));
    // A user who stays is not an error: the call still returns a value, and only the shell's
    // record shows that nothing was started.
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_TRUE(fixture.test_app.shell->installer_starts().empty());
    const auto calls = fixture.test_app.shell->calls();
    ASSERT_FALSE(calls.empty());
    // The question to the page must be the last call of all, so nothing may follow once the user
    // has chosen to stay.
    EXPECT_EQ(calls.back(), "when_pages_let_go ");
    // The counts search the whole record, so an exit or a clean-up made before the page was asked
    // would be caught as well.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "request_exit 0"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "cleanup_before_exit "), 0);
}

// The served bytes and the signature are separate fields, so a row can sign one package and serve
// another. The defaults describe a download that succeeds on Windows and fails before a work
// folder exists.
struct FailureCase {
    std::string name;
    std::string served;  // the package the server gives
    int status = 200;
    std::string signature;  // the manifest's signature text
    std::string message;
    ErrorKind kind = ErrorKind::other;
    bool work_folder_left = false;  // a failure after the folder was made
    testing::Installation installation = testing::windows_nsis;
};

// The rows fail at successive stages: the HTTP status, the signature's text, the key, the bytes,
// the format, and the unpacking. The exact message and kind show which stage refused.
TEST(FetchAndInstall, FailuresChangeNothingAndReturnTheirText) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    auto flipped = nsis;
    // XOR with 0x10 changes exactly one bit whatever the byte was, so the package keeps its length
    // and still differs from the signed one.
    flipped[nsis.size() / 2] = static_cast<char>(flipped[nsis.size() / 2] ^ 0x10);
    const std::string text = "not an installer\n";
    // Signed like a good package, so the archive passes the signature check and fails only because
    // it holds no installer.
    const auto readme_zip = testing::make_zip({{"readme.txt", "read me"}});
    // The harmless setup.exe comes first on purpose: an unpacker that wrote entries as it met them
    // would already have left it on disk when it reached `../evil.exe`.
    const auto escaping_zip = testing::make_zip({{"setup.exe", "MZ"}, {"../evil.exe", "MZ"}});
    const auto deb = testing::read_file(testing::fixtures() / "update.deb");
    auto tampered_deb = deb;
    // The changed byte lies near the end, so the bytes that mark the file as a Debian package stay
    // as they were. The row serves these bytes with the signature made for the unchanged deb.
    tampered_deb[deb.size() - 10] = static_cast<char>(tampered_deb[deb.size() - 10] ^ 0x01);
    // Packages of the wrong format or for the wrong system carry valid signatures, so the refusal
    // comes from the format check and not from the signature. Status 599 has no standard reason
    // phrase and shows the text used in that case.
    const FailureCase cases[] = {
        {"404", nsis, 404, testing::sign(nsis), "`Download request failed with status: 404 Not Found`",
         ErrorKind::network},
        {"500", nsis, 500, testing::sign(nsis), "`Download request failed with status: 500 Internal Server Error`",
         ErrorKind::network},
        {"599", nsis, 599, testing::sign(nsis), "`Download request failed with status: 599 <unknown status code>`",
         ErrorKind::network},
        {"other key", nsis, 200, testing::sign(nsis, Algorithm::prehashed, "other"), different_key_message,
         ErrorKind::refused},
        {"one bit changed", flipped, 200, testing::sign(nsis), verification_failed_message, ErrorKind::refused},
        {"one bit changed legacy", flipped, 200, testing::sign(nsis, Algorithm::legacy), verification_failed_message,
         ErrorKind::refused},
        {"minisig text", nsis, 200, testing::minisig_text(nsis), "Invalid symbol 32, offset 9.",
         ErrorKind::invalid_input},
        {"text package", text, 200, testing::sign(text), "invalid updater binary format", ErrorKind::invalid_input},
        {"zip without installer", readme_zip, 200, testing::sign(readme_zip),
         "binary for the current target not found in the archive", ErrorKind::not_found, true},
        {"zip escaping", escaping_zip, 200, testing::sign(escaping_zip),
         "the archive entry `../evil.exe` would be written outside the update folder", ErrorKind::refused, true},
        // A Debian package installs only on Linux, and only it does there.
        {"deb on windows", deb, 200, testing::sign(deb), "invalid updater binary format", ErrorKind::invalid_input},
        {"nsis on linux", nsis, 200, testing::sign(nsis), "invalid updater binary format", ErrorKind::invalid_input,
         false, testing::linux_deb},
        {"zip on linux", readme_zip, 200, testing::sign(readme_zip), "invalid updater binary format",
         ErrorKind::invalid_input, false, testing::linux_deb},
        {"deb tampered", tampered_deb, 200, testing::sign(deb), verification_failed_message, ErrorKind::refused, false,
         testing::linux_deb},
        {"deb tampered legacy", tampered_deb, 200, testing::sign(deb, Algorithm::legacy), verification_failed_message,
         ErrorKind::refused, false, testing::linux_deb},
        {"deb other key", deb, 200, testing::sign(deb, Algorithm::prehashed, "other"), different_key_message,
         ErrorKind::refused, false, testing::linux_deb},
        {"deb 404", deb, 404, testing::sign(deb), "`Download request failed with status: 404 Not Found`",
         ErrorKind::network, false, testing::linux_deb},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        server.reply("/package", {c.status, c.served, "application/octet-stream"});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}), c.installation);
        // A new updater is opened for the call, with the installation the row names; that alone
        // decides whether a deb or a Windows package is acceptable.
        const auto installed =
            fetch_and_install_package(fixture.open(), update_at(server.url("/package"), c.signature));
        ASSERT_FALSE(installed) << c.name;
        EXPECT_EQ(installed.error().message, c.message) << c.name;
        EXPECT_EQ(installed.error().kind, c.kind) << c.name;

        // What is left on disk tells the early failures from the late ones: nothing at all before
        // the work folder is made, and one folder afterwards.
        const auto left = entries(fixture.temp.path());
        if (c.work_folder_left) {
            ASSERT_EQ(left.size(), 1u) << c.name;
            // Only readme.txt may remain inside. For the escaping archive this means that the
            // valid setup.exe beside the bad entry must not be there either; an empty folder
            // passes, since the loop then has nothing to check.
            for (const auto& inside : std::filesystem::recursive_directory_iterator(left[0]))
                EXPECT_EQ(inside.path().filename(), "readme.txt") << c.name;
        } else {
            EXPECT_TRUE(left.empty()) << c.name;
        }
        // Clean-up, an installer start and an exit cannot be taken back for the running program,
        // so a failure must come before all three.
        EXPECT_FALSE(fixture.test_app.shell->cleaned_up()) << c.name;
        EXPECT_TRUE(fixture.test_app.shell->installer_starts().empty()) << c.name;
        // For the Debian rows this also rules out dpkg-deb: a package with a bad signature must
        // not be handed even to the tool that reads its fields.
        EXPECT_TRUE(fixture.test_app.process->programs_run.empty()) << c.name;
        EXPECT_TRUE(fixture.exits().empty()) << c.name;
    }
}

// Follows a good package through dpkg-deb, the package tool and dpkg-query, with the tool's answer
// varied by row: success with and without pkexec, a refusal, a failure, and a tool that could not
// be started.
TEST(FetchAndInstall, ADebianPackageIsWrittenPrivatelyAndInstalledWithThePackageTool) {
    const auto deb = testing::read_file(testing::fixtures() / "update.deb");
    // `run` is what the package tool answers. Status 126, which pkexec gives when its dialog is
    // dismissed, becomes the text about refused permission, while apt-get's status 100 is quoted
    // together with its output, without the final line feed.
    const struct {
        std::string name;
        bool superuser;
        Result<platform::ProgramRun> run;
        // The path is random, so the rows hold only the fixed part and the test appends the path
        // once it is known.
        std::vector<std::string> command;  // before the package's path
        std::string error;                 // empty: installed
        // The row `not started` needs another kind: the tool's own not_found comes back to the
        // caller as io, with the reason kept in the message.
        ErrorKind kind = ErrorKind::refused;
    } cases[] = {
        {"user", false, platform::ProgramRun{0, 0, ""}, {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y"}, ""},
        {"root", true, platform::ProgramRun{0, 0, ""}, {"apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y"}, ""},
        {"refused",
         false,
         platform::ProgramRun{126, 0, "Request dismissed\n"},
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y"},
         "The update was not installed: permission to install it was refused."},
        {"broken",
         true,
         platform::ProgramRun{100, 0, "E: Sub-process /usr/bin/dpkg returned an error code (1)\n"},
         {"apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y"},
         "The update was not installed: apt-get failed with exit status 100: E: Sub-process /usr/bin/dpkg returned "
         "an error code (1)"},
        {"not started",
         false,
         fail(ErrorKind::not_found, "cannot run pkexec: No such file or directory"),
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y"},
         "The update was not installed: cannot run pkexec: No such file or directory",
         ErrorKind::io},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        server.reply("/package", {200, deb, "application/octet-stream"});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}), testing::linux_deb);
        // Decides whether the command starts with pkexec: a superuser runs apt-get directly, and
        // anyone else goes through the elevator.
        fixture.test_app.process->superuser = c.superuser;
        auto updater = fixture.open();
        // The names taken from the build settings are checked before the test replaces them. The
        // fixed names below keep the expected commands the same for every build.
        EXPECT_EQ(updater.package_tools.elevator, build::update_elevator);
        EXPECT_EQ(updater.package_tools.package_tool, build::update_package_tool);
        updater.package_tools.elevator = "pkexec";
        updater.package_tools.package_tool = "apt-get";
        // Comes after the tool names are set, because it is given them to prepare its answers. The
        // middle value is the version dpkg reports once the tool has ended well.
        testing::answer_as_debian(*fixture.test_app.process, {std::nullopt, "1.1.0", c.run}, updater.package_tools);

        // What the package tool finds while it runs.
        std::filesystem::path written;
        // The work folder is gone again when the install call returns, so its content can only be
        // examined from inside the run. An ASSERT in this lambda leaves the lambda alone and not
        // the test.
        fixture.test_app.process->while_running = [&](const std::vector<std::string>&) {
            const auto folders = entries(fixture.temp.path());
            ASSERT_EQ(folders.size(), 1u) << c.name;
            const auto& work = folders[0];
            EXPECT_TRUE(
                std::regex_match(work.filename().string(), std::regex("Nimbra-1\\.1\\.0-updater-[A-Za-z0-9]{6}")));
            // The mask keeps the nine permission bits, which must be exactly 0700. The package
            // tool may run as root, so no other ordinary user may be able to replace the package
            // between its check and its installation.
            EXPECT_EQ(std::filesystem::status(work).permissions() & std::filesystem::perms::all,
                      std::filesystem::perms::owner_all)
                << c.name;
            // Set only after the folder checks above have passed, so an empty path later means
            // that the tool did not run or found something else.
            written = work / "Nimbra-1.1.0.deb";
            EXPECT_EQ(testing::read_file(written), deb) << c.name;
        };

        const auto installed =
            fetch_and_install_package(updater, update_at(server.url("/package"), testing::sign(deb)));
        // Catches a callback that was not run or that stopped early; without it the expected
        // commands below would be built from an empty path.
        ASSERT_FALSE(written.empty()) << c.name;
        auto command = c.command;
        command.push_back(written.string());
        // dpkg-deb read the package first; dpkg-query said what got installed.
        std::vector<std::vector<std::string>> ran = {
            {"/usr/bin/dpkg-deb", "--field", written.string(), "Package", "Version", "Architecture"}, command};
        // dpkg is asked for the installed version only after the tool reported success. The format
        // holds a backslash and an n, not a line feed, because dpkg-query turns that pair into a
        // line end itself.
        if (c.error.empty())
            ran.push_back(
                {"/usr/bin/dpkg-query", "--show", "--showformat=${db:Status-Status} ${Version}\\n", "nimbra"});
        // Comparing the whole list fixes the order and the number of programs as well as their
        // arguments, so an additional run fails the test too.
        EXPECT_EQ(fixture.test_app.process->programs_run, ran) << c.name;
        // Once the tool has finished, installed or not, its work folder is gone.
        EXPECT_TRUE(entries(fixture.temp.path()).empty()) << c.name;

        if (c.error.empty()) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
            // Unlike on Windows, the new version is already in place when the call returns, so the
            // result is restart and not exiting.
            EXPECT_EQ(*installed, AfterInstall::restart);
        } else {
            ASSERT_FALSE(installed) << c.name;
            EXPECT_EQ(installed.error().message, c.error);
            EXPECT_EQ(installed.error().kind, c.kind);
        }
        // The restart is the task's to ask for; the program is untouched here.
        EXPECT_FALSE(fixture.test_app.shell->cleaned_up()) << c.name;
        EXPECT_FALSE(fixture.test_app.shell->restarted_into()) << c.name;
        EXPECT_TRUE(fixture.test_app.shell->installer_starts().empty()) << c.name;
        EXPECT_TRUE(fixture.exits().empty()) << c.name;
    }
}

// All packages here have valid signatures. What is tested is that their own fields, as dpkg-deb
// reads them, must agree with Nimbra, this architecture and the offer before the package tool is
// run.
TEST(FetchAndInstall, ADebianPackageThatIsNotTheOfferedOneNeverReachesThePackageTool) {
    // The text ends with one character that is not part of the name, which the substr in the table
    // cuts off.
    const std::string other_arch = testing::read_file(testing::fixtures() / "other-arch.txt");
    // Taken from the build, so the expected text names the right architecture wherever the tests
    // are compiled.
    const std::string arch = build::deb_architecture;
    // Versions are compared in full: `1:1.1.0` is not `1.1.0`, although only the epoch differs. In
    // the row with 1.0.1 the package matches its offer and is still refused, because it is not
    // newer than the running version.
    const struct {
        std::string name;
        std::string package;  // a fixture
        std::string offered;  // the manifest's version
        std::string error;    // empty: it goes to the package tool
        ErrorKind kind = ErrorKind::refused;
    } cases[] = {
        {"nimbra for all architectures", "update.deb", "1.1.0", ""},
        {"nimbra for this architecture", "update-build-arch.deb", "1.1.0", ""},
        {"another name", "other-name.deb", "1.1.0",
         "The update was not installed: the package is `evil-other-package`, not Nimbra's package `nimbra`."},
        {"another architecture", "other-arch.deb", "1.1.0",
         "The update was not installed: the package is for the architecture `" +
             other_arch.substr(0, other_arch.size() - 1) + "`, not for `" + arch + "`."},
        {"another version", "other-version.deb", "1.1.0",
         "The update was not installed: the package holds version `9.9.9`, not the version `1.1.0` that the update "
         "offered."},
        {"an epoch", "epoch-version.deb", "1.1.0",
         "The update was not installed: the package holds version `1:1.1.0`, not the version `1.1.0` that the "
         "update offered."},
        {"the running version", "running-version.deb", "1.0.1",
         "The update was not installed: the package's version `1.0.1` is not newer than the running version "
         "`1.0.1`."},
        {"not a package dpkg reads", "broken", "1.1.0", "", ErrorKind::invalid_input},
    };
    for (const auto& c : cases) {
        // An `ar` archive that starts as a Debian package and then is not one.
        const std::string package = c.package == "broken"
                                        ? std::string(
                                              "!<arch>\ndebian-binary   0           0     0     100644  4     "
                                              "  `\n2.0\ncontrol.tar.gz  nonsense")
                                        : testing::read_file(testing::fixtures() / c.package);
        LoopbackServer server;
        server.reply("/package", {200, package, "application/octet-stream"});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}), testing::linux_deb);
        const auto updater = fixture.open();
        testing::answer_as_debian(*fixture.test_app.process, {}, updater.package_tools);
        // Built directly and not through update_at, because the offered version changes from row
        // to row.
        const Update update{c.offered, "1.0.1", "Fixes", std::nullopt, server.url("/package"), testing::sign(package)};

        const auto installed = fetch_and_install_package(updater, update);
        const auto& process = *fixture.test_app.process;
        // Every row must get as far as dpkg-deb and read the package once; a row refused earlier
        // would prove nothing about the fields.
        EXPECT_EQ(testing::runs_of(process, updater.package_tools.reader).size(), 1u) << c.name;
        // An empty error alone does not mean success: the unreadable package has one too, since
        // its message is only checked by its start. The kind tells the two apart.
        if (c.error.empty() && c.kind == ErrorKind::refused) {
            ASSERT_TRUE(installed) << c.name << ": " << installed.error().message;
            EXPECT_EQ(testing::runs_of(process, updater.package_tools.elevator).size(), 1u) << c.name;
            // The checks below describe a refusal and would fail for a package that was passed on.
            continue;
        }
        ASSERT_FALSE(installed) << c.name;
        if (c.kind == ErrorKind::invalid_input) {  // dpkg-deb's own words follow
            EXPECT_TRUE(installed.error().message.starts_with(
                "The update was not installed: its package could not be read: dpkg-deb"))
                << installed.error().message;
        } else {
            EXPECT_EQ(installed.error().message, c.error) << c.name;
        }
        EXPECT_EQ(installed.error().kind, c.kind) << c.name;
        // Read, refused: nothing else ran, and the package is gone.
        EXPECT_EQ(process.programs_run.size(), 1u) << c.name;
        EXPECT_TRUE(entries(fixture.temp.path()).empty()) << c.name;
        EXPECT_FALSE(fixture.test_app.shell->restarted_into()) << c.name;
    }
}

// Two rules are tested together: a tool that reports success is believed only if dpkg then holds
// the offered version, and one run of the program tries a version once, whatever came of it.
TEST(FetchAndInstall, TheInstalledVersionMustBeTheOfferedOneAndIsInstalledOnceARun) {
    const auto deb = testing::read_file(testing::fixtures() / "update.deb");
    const struct {
        std::string name;
        std::optional<std::string> installs;  // what dpkg holds once the package tool ended well
        std::string error;                    // empty: installed
    } cases[] = {
        {"the offered version", "1.1.0", ""},
        {"the old version stays", "1.0.1",
         "The package tool finished, but the installed version of Nimbra is `1.0.1`, not `1.1.0`. Nimbra keeps "
         "running as it was."},
        {"none", std::nullopt,
         "The package tool finished, but the installed version of Nimbra is none, not `1.1.0`. Nimbra keeps running "
         "as it was."},
    };
    for (const auto& c : cases) {
        LoopbackServer server;
        server.reply("/package", {200, deb, "application/octet-stream"});
        UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}), testing::linux_deb);
        const auto updater = fixture.open();
        // The tool ends with status 0 in all three rows, so only the version asked from dpkg
        // afterwards can tell them apart.
        testing::answer_as_debian(*fixture.test_app.process, {std::nullopt, c.installs, platform::ProgramRun{0, 0, ""}},
                                  updater.package_tools);
        const auto update = update_at(server.url("/package"), testing::sign(deb));

        // Every row gets past this first attempt at the same version 1.1.0, so the memory of an
        // earlier install starts afresh with each fixture.
        const auto first = fetch_and_install_package(updater, update);
        if (c.error.empty()) {
            ASSERT_TRUE(first) << c.name << ": " << first.error().message;
            EXPECT_EQ(*first, AfterInstall::restart);
        } else {
            ASSERT_FALSE(first) << c.name;
            EXPECT_EQ(first.error().message, c.error);
        }
        // Asked again in the same run (a page that asks on every load): the
        // version is refused before anything is downloaded or run.
        for (int again = 0; again < 3; ++again) {
            // The same updater is used again, as in one run of the program. The refusal also holds
            // in the rows where the wrong version was found, so a failed check cannot lead to an
            // endless series of password prompts.
            const auto repeated = fetch_and_install_package(updater, update);
            ASSERT_FALSE(repeated) << c.name;
            EXPECT_EQ(repeated.error().message,
                      "Nimbra 1.1.0 was installed once already while this copy ran, and is not installed again. Quit "
                      "Nimbra and start it again.");
            EXPECT_EQ(repeated.error().kind, ErrorKind::refused);
        }
        // Four calls but one download: the repeats are refused before any request. The count of
        // elevator runs below shows the same for the package tool.
        EXPECT_EQ(server.hits("/package"), 1u) << c.name;
        EXPECT_EQ(testing::runs_of(*fixture.test_app.process, updater.package_tools.elevator).size(), 1u) << c.name;
        EXPECT_FALSE(fixture.test_app.shell->restarted_into()) << c.name;
    }
}

// install_refusal returns nothing when updates can be installed and otherwise the text of the
// refusal. A copy run from source gets a message of its own, apart from the one for rpm and
// AppImage.
TEST(FetchAndInstall, OnlyADebianBuildOfLinuxInstalls) {
    const struct {
        testing::Installation installation;
        std::optional<std::string> refusal;
    } cases[] = {
        {testing::windows_nsis, std::nullopt},
        {testing::linux_deb, std::nullopt},
        {testing::linux_source, unpackaged_copy_message},
        {{"linux", "rpm"}, installing_not_supported_message},
        {{"linux", "appimage"}, installing_not_supported_message},
    };
    for (const auto& c : cases) {
        // No server is started, so the answer has to come from the installation alone and not from
        // a download.
        UpdaterFixture fixture(testing::updater_section({"https://u.example/latest.json"}), c.installation);
        EXPECT_EQ(install_refusal(fixture.open()), c.refusal) << c.installation.os << "-" << c.installation.kind;
    }
}

// Covers failures below the HTTP status, a connection refused and one cut short, and then a
// configured key that cannot be read.
TEST(FetchAndInstall, TransportAndKeyFailures) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    LoopbackServer server;
    server.reply("/package", {200, nsis, "application/octet-stream"});

    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    const auto unreachable =
        fetch_and_install_package(fixture.open(), update_at(testing::unreachable_url("/p"), testing::sign(nsis)));
    ASSERT_FALSE(unreachable);
    // Only the start is compared, because the rest of the text varies with the port and the
    // transport library.
    EXPECT_TRUE(unreachable.error().message.starts_with("Failed to connect to 127.0.0.1"))
        << unreachable.error().message;
    EXPECT_EQ(unreachable.error().kind, ErrorKind::network);

    // The header promises 100000 bytes and 1000 follow, hence the 99000 remaining in the expected
    // text. The fixture must be at least 1000 bytes long for that number to hold.
    testing::OneShotServer broken("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n", nsis.substr(0, 1000));
    const auto cut = fetch_and_install_package(fixture.open(), update_at(broken.url("/p"), testing::sign(nsis)));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().message.starts_with("transfer closed with 99000 bytes remaining")) << cut.error().message;
    EXPECT_EQ(cut.error().kind, ErrorKind::network);
    // One fixture served both failed downloads, so this shows that neither the refused connection
    // nor the partial package left a file.
    EXPECT_TRUE(entries(fixture.temp.path()).empty());

    // The setting is valid Base64 and has two lines, but its second line decodes to 3 bytes, where
    // a key record has 42. Package and signature are good, so only the key can cause the refusal.
    UpdaterFixture bad_key(testing::updater_section({server.url("/latest.json")}, base64_encode("comment\nAAAA\n")));
    const auto refused =
        fetch_and_install_package(bad_key.open(), update_at(server.url("/package"), testing::sign(nsis)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, invalid_encoding_message);
    EXPECT_EQ(refused.error().kind, ErrorKind::invalid_input);
    EXPECT_TRUE(entries(bad_key.temp.path()).empty());
}

TEST(FetchAndInstall, AShellThatCannotStartInstallersFailsAfterVerifyingAndWritesNothing) {
    const auto nsis = testing::read_file(testing::fixtures() / "nimbra-setup.exe");
    LoopbackServer server;
    server.reply("/package", {200, nsis, "application/octet-stream"});
    UpdaterFixture fixture(testing::updater_section({server.url("/latest.json")}));
    // Set before the call, so that the package itself is good and only the shell stands in the
    // way.
    fixture.test_app.shell->installers_supported = false;

    const auto installed =
        fetch_and_install_package(fixture.open(), update_at(server.url("/package"), testing::sign(nsis)));
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, "Installing updates is not supported on this system");
    EXPECT_EQ(installed.error().kind, ErrorKind::unsupported);
    // The one request shows that the package was fetched before the refusal: the system's limit is
    // found late, not up front.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(entries(fixture.temp.path()).empty());
    EXPECT_FALSE(fixture.test_app.shell->cleaned_up());
    EXPECT_TRUE(fixture.exits().empty());

    // What is wrong with the package is said before the system's limit.
    const auto other_key = fetch_and_install_package(
        fixture.open(), update_at(server.url("/package"), testing::sign(nsis, testing::Algorithm::prehashed, "other")));
    // The shell still cannot start installers, so both reasons to refuse apply here. Getting the
    // text about the key proves that the signature is checked first.
    ASSERT_FALSE(other_key);
    EXPECT_EQ(other_key.error().message, "The signature was created with a different key than the one provided");
    EXPECT_EQ(other_key.error().kind, ErrorKind::refused);
    EXPECT_TRUE(entries(fixture.temp.path()).empty());
}

}  // namespace
}  // namespace nimbra::update
