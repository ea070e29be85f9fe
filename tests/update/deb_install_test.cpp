/*
 * Checks how a package path becomes an argument list, how a finished run becomes the text a user
 * sees, and how install_deb joins the two, without running any program. The first two tests call
 * deb_install_arguments and deb_install_failure directly from tables of cases. The last one hands
 * install_deb a RecordingProcess whose outcome is set beforehand, then compares the command it
 * recorded and the error that came back.
 */
#include "update/deb_install.hpp"

#include <gtest/gtest.h>

#include "platform/recording/recording_services.hpp"

namespace nimbra::update {
namespace {

// Bare names, so the expected lists and texts below can spell them out. They reach the functions
// as a parameter, which lets one test repeat its cases with full paths.
const PackageTools tools{"pkexec", "apt-get"};

// Arguments are compared element by element, so a path with spaces and semicolons has to stay one
// last element. Elevation only puts pkexec in front: seven elements with it, six without.
TEST(DebInstall, TheCommandIsTheToolAndItsArgumentsWithNoShell) {
    const struct {
        std::string package;
        bool elevate;
        std::vector<std::string> arguments;  // empty: refused
    } cases[] = {
        {"/tmp/Nimbra-1.1.0-updater-Ab12Cd/Nimbra-1.1.0.deb",
         true,
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y",
          "/tmp/Nimbra-1.1.0-updater-Ab12Cd/Nimbra-1.1.0.deb"}},
        {"/tmp/Nimbra-1.1.0-updater-Ab12Cd/Nimbra-1.1.0.deb",
         false,
         {"apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y",
          "/tmp/Nimbra-1.1.0-updater-Ab12Cd/Nimbra-1.1.0.deb"}},
        // Characters a shell would act on reach the tool as they are.
        {"/tmp/my files; rm -rf ~/$(x)/N.deb",
         true,
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", "/tmp/my files; rm -rf ~/$(x)/N.deb"}},
        // apt reads an argument that does not start with "/" as a package name.
        {"Nimbra-1.1.0.deb", true, {}},
        {"./Nimbra-1.1.0.deb", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        const auto arguments = deb_install_arguments(c.package, c.elevate, tools);
        // An empty expected list selects the refusal branch. The path is quoted in the message
        // even when it is empty, which leaves two spaces in a row between "path" and "is".
        if (c.arguments.empty()) {
            ASSERT_FALSE(arguments) << c.package;
            EXPECT_EQ(arguments.error().kind, ErrorKind::invalid_input);
            EXPECT_EQ(arguments.error().message, "the package path " + c.package + " is not absolute");
        } else {
            ASSERT_TRUE(arguments) << c.package;
            EXPECT_EQ(*arguments, c.arguments) << c.package;
        }
    }
}

// The "2 minutes" in the lock texts matches the DPkg::Lock::Timeout=120 of the command, which apt
// counts in seconds: change one and the other has to follow.
TEST(DebInstall, EachWayOfNotInstallingHasItsText) {
    const struct {
        std::string name;
        // Filled in as exit status, signal number, output. A program ended by a signal has no
        // status, as in {nullopt, 9, "Reading"}.
        platform::ProgramRun run;
        // Decides who 126 and 127 belong to. With true, 126 reads as permission refused; with
        // false, the same number is reported as apt-get's exit status.
        bool elevated;
        // nullopt means installed. For other failures one line of the output is quoted: "broken
        // package" has two E: lines and a blank end, and only the second E: line appears. With no
        // output the text stops after the status.
        std::optional<std::string> text;
    } cases[] = {
        {"installed", {0, 0, "Setting up nimbra (1.1.0) ...\n"}, true, std::nullopt},
        {"installed as root", {0, 0, ""}, false, std::nullopt},
        {"prompt dismissed",
         {126, 0, "Error executing command as another user: Request dismissed\n"},
         true,
         "The update was not installed: permission to install it was refused."},
        {"no agent",
         {127, 0, "Error executing command as another user: No authentication agent found.\n"},
         true,
         "The update was not installed: Nimbra is not allowed to install it, or no authentication agent is running "
         "to ask for the password."},
        // Without pkexec, 126 and 127 are the tool's own statuses.
        {"root tool 126",
         {126, 0, "E: odd\n"},
         false,
         "The update was not installed: apt-get failed with exit status 126: E: odd"},
        {"broken package",
         {100, 0,
          "Reading package lists...\nE: Invalid archive signature\nE: Could not read meta data from "
          "/tmp/x/Nimbra-1.1.0.deb\n\n"},
         true,
         "The update was not installed: apt-get failed with exit status 100: E: Could not read meta data from "
         "/tmp/x/Nimbra-1.1.0.deb"},
        {"silent failure", {1, 0, ""}, false, "The update was not installed: apt-get failed with exit status 1"},
        // Another installer held dpkg's lock for all of the time apt waited.
        {"lock held",
         {100, 0,
          "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)\n"
          "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using "
          "it?\n"},
         true,
         "The update was not installed: another program was installing software for more than 2 minutes and held "
         "the package system's lock. Try again when it has finished."},
        {"dpkg lock held",
         {100, 0, "dpkg: error: dpkg frontend lock was locked by another process with pid 4242\n"},
         false,
         "The update was not installed: another program was installing software for more than 2 minutes and held "
         "the package system's lock. Try again when it has finished."},
        {"signal", {std::nullopt, 9, "Reading"}, true, "The update was not installed: apt-get was ended by signal 9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(deb_install_failure(c.run, c.elevated, tools), c.text) << c.name;
        // The page hears the tool's name, not where it lives.
        EXPECT_EQ(deb_install_failure(c.run, c.elevated, {"/usr/bin/pkexec", "/usr/bin/apt-get"}), c.text) << c.name;
    }
}

// install_deb takes no elevate flag: it has to derive it from the process's superuser fact, so
// "user" and "root" differ only in the leading pkexec.
TEST(DebInstall, ElevatesOnlyWhenNotRootAndPassesOnTheOutcome) {
    const struct {
        std::string name;
        bool superuser;
        // Holds either a run that ended, whatever its status, or an error saying that the program
        // could not be started at all.
        Result<platform::ProgramRun> outcome;
        std::vector<std::string> ran;
        std::string error;  // empty: installed
        // Compared only when an error is expected. A start failure of kind not_found comes out as
        // io, with its message kept behind the common prefix.
        ErrorKind kind = ErrorKind::other;
    } cases[] = {
        {"user",
         false,
         platform::ProgramRun{0, 0, ""},
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", "/w/N.deb"},
         ""},
        {"root",
         true,
         platform::ProgramRun{0, 0, ""},
         {"apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", "/w/N.deb"},
         ""},
        {"refused",
         false,
         platform::ProgramRun{126, 0, ""},
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", "/w/N.deb"},
         "The update was not installed: permission to install it was refused.",
         ErrorKind::refused},
        {"no pkexec",
         false,
         fail(ErrorKind::not_found, "cannot run pkexec: No such file or directory"),
         {"pkexec", "apt-get", "-o", "DPkg::Lock::Timeout=120", "install", "-y", "/w/N.deb"},
         "The update was not installed: cannot run pkexec: No such file or directory",
         ErrorKind::io},
    };
    // A new recorder for each case, so programs_run holds nothing from the case before.
    for (const auto& c : cases) {
        platform::RecordingProcess process;
        process.superuser = c.superuser;
        process.program_outcome = c.outcome;
        const auto installed = install_deb(process, "/w/N.deb", tools);
        // The list must hold exactly one command, also after a failure: a second attempt or a
        // fallback without pkexec would fail here.
        EXPECT_EQ(process.programs_run, std::vector<std::vector<std::string>>{c.ran}) << c.name;
        if (c.error.empty()) {
            EXPECT_TRUE(installed) << c.name;
        } else {
            ASSERT_FALSE(installed) << c.name;
            EXPECT_EQ(installed.error().message, c.error);
            EXPECT_EQ(installed.error().kind, c.kind) << c.name;
        }
    }
}

}  // namespace
}  // namespace nimbra::update
