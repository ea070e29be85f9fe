#include "platform/linux/linux_process.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include "support/temp_folder.hpp"

namespace nimbra::platform::linux_desktop {
namespace {

TEST(LinuxProcess, RunsAProgramWithItsArgumentsAsTheyAreAndNoShell) {
    LinuxProcess process;
    nimbra::testing::TempFolder temp;
    const auto marker = temp.path() / "ran";
    // Words a shell would act on reach the program untouched, one argument
    // each, and none of them runs anything.
    const std::vector<std::string> arguments = {"a b", "$(touch " + marker.string() + ")", "; exit 3", "", "*"};
    // printf repeats its format for each argument left over and turns the backslash and n into a
    // line break itself. Each argument thus prints as one bracketed line, and the empty one as [].
    std::vector<std::string> argv = {"printf", "[%s]\\n"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto run = process.run_program(argv);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exit_status, 0);
    EXPECT_EQ(run->output, "[a b]\n[$(touch " + marker.string() + ")]\n[; exit 3]\n[]\n[*]\n");
    // Had a shell expanded the $(touch ...) argument, this file would exist.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(LinuxProcess, ReportsHowTheProgramEnded) {
    LinuxProcess process;
    // Standard error is collected together with standard output, in the order written. A program
    // ended by a signal has no exit status, only the signal's number, and 126 from a program that
    // did run is a plain status, not an error.
    const struct {
        std::vector<std::string> argv;
        std::optional<int> status;
        int signal;
        std::string output;
    } cases[] = {
        {{"sh", "-c", "echo refused >&2; exit 126"}, 126, 0, "refused\n"},
        {{"sh", "-c", "echo out; echo err >&2; exit 100"}, 100, 0, "out\nerr\n"},
        {{"sh", "-c", "kill -TERM $$"}, std::nullopt, 15, ""},
        // Its input is empty, never the terminal's.
        {{"sh", "-c", "read line || echo no input"}, 0, 0, "no input\n"},
    };
    for (const auto& c : cases) {
        const auto run = process.run_program(c.argv);
        ASSERT_TRUE(run) << c.argv.back();
        EXPECT_EQ(run->exit_status, c.status) << c.argv.back();
        EXPECT_EQ(run->signal, c.signal) << c.argv.back();
        EXPECT_EQ(run->output, c.output) << c.argv.back();
    }
}

// The engine's allocator and GLib open descriptors without close-on-exec;
// none of them reaches a program Nimbra runs (the package tool, as root).
TEST(LinuxProcess, TheProgramGetsOnlyItsStandardDescriptors) {
    const int leaky = open("/dev/null", O_RDONLY);  // no O_CLOEXEC, as theirs
    ASSERT_GE(leaky, 3);
    const int high = dup2(leaky, 200);
    ASSERT_EQ(high, 200);
    LinuxProcess process;
    const auto run = process.run_program({DESCRIPTOR_LISTER});
    close(leaky);
    close(high);
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->exit_status, 0);
    EXPECT_EQ(run->output, "descriptors 0 1 2\n");
}

TEST(LinuxProcess, AProgramThatCannotStartIsAnError) {
    LinuxProcess process;
    const auto missing = process.run_program({"nimbra-no-such-program-here"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "cannot run nimbra-no-such-program-here: No such file or directory");
    EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
    // An empty argument list names no program and is an error as well.
    EXPECT_FALSE(process.run_program({}));
    EXPECT_EQ(process.runs_as_superuser(), geteuid() == 0);
}

}  // namespace
}  // namespace nimbra::platform::linux_desktop
