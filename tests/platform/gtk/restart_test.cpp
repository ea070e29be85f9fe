// The GTK shell's restart into an installed launcher, in a real process on
// the display that with_display.sh gives: restart_probe opens a window,
// holds the single-instance lock and asks for the restart; what it and the
// launcher say shows what went before the exec and what the launcher found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/linux/linux_process.hpp"

namespace nimbra::platform::gtk {
namespace {

namespace fs = std::filesystem;

struct Probed {
    std::vector<std::string> lines;
    std::optional<int> exit_status;

    [[nodiscard]] std::ptrdiff_t index_of(const std::string& line) const {
        const auto found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : found - lines.begin();
    }
    [[nodiscard]] std::string value_after(const std::string& prefix) const {
        for (const auto& line : lines)
            if (line.starts_with(prefix)) return line.substr(prefix.size());
        return {};
    }
};

class RestartInto : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("nimbra-restart-test-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        identifier_ = "net.brightmoor.task.restart-test-" + std::to_string(getpid());
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& text, fs::perms mode) {
        const auto path = folder_ / name;
        std::ofstream(path) << text;
        fs::permissions(path, mode);
        return path;
    }

    // The launcher a good restart runs: it says its process id and the
    // probe's variables it was given, waits until no window of that process
    // is left on the display, and becomes the single-instance probe, which
    // says "full instance" once it holds the lock and ends with status 3.
    fs::path recording_launcher() {
        return write("launcher",
                     "#!/bin/sh\n"
                     "echo \"launcher pid $$\"\n"
                     "echo \"own ${NIMBRA_PROBE_OWN-unset}\"\n"
                     "echo \"shared ${NIMBRA_PROBE_SHARED-unset}\"\n"
                     "for i in $(seq 100); do\n"
                     "  xdotool search --pid $$ >/dev/null 2>&1 || { echo \"no windows of $$\"; break; }\n"
                     "  sleep 0.05\n"
                     "done\n"
                     "exec '" SINGLE_INSTANCE_PROBE "' '" +
                         identifier_ + "'\n",
                     fs::perms::owner_all);
    }

    Probed probe(const fs::path& launcher) {
        linux_desktop::LinuxProcess process;
        auto run = process.run_program({RESTART_PROBE, identifier_, launcher.string()});
        EXPECT_TRUE(run) << (run ? "" : run.error().message);
        Probed probed;
        if (!run) return probed;
        probed.exit_status = run->exit_status;
        std::istringstream output(run->output);
        for (std::string line; std::getline(output, line);) probed.lines.push_back(line);
        return probed;
    }

    fs::path folder_;
    std::string identifier_;
};

TEST_F(RestartInto, TheLauncherTakesThePlaceOfTheProcessWithTheLockFree) {
    const auto probed = probe(recording_launcher());
    const std::string pid = probed.value_after("pid ");
    ASSERT_FALSE(pid.empty()) << testing::PrintToString(probed.lines);
    EXPECT_NE(probed.value_after("window "), "0");
    // The clean-ups (the tray icon's) ran before the exec; the launcher runs
    // as the same process, with no window of it left, and takes the lock.
    const auto cleanup = probed.index_of("cleanup ran");
    const auto launched = probed.index_of("launcher pid " + pid);
    EXPECT_GE(cleanup, 0) << testing::PrintToString(probed.lines);
    EXPECT_GT(launched, cleanup) << testing::PrintToString(probed.lines);
    EXPECT_GT(probed.index_of("no windows of " + pid), launched) << testing::PrintToString(probed.lines);
    EXPECT_GT(probed.index_of("full instance"), launched) << testing::PrintToString(probed.lines);
    EXPECT_EQ(probed.value_after("restart failed|"), "");
    EXPECT_EQ(probed.exit_status, 3);
    // What the program set for itself alone stays behind; the rest of its
    // environment goes with it.
    EXPECT_EQ(probed.value_after("own "), "unset");
    EXPECT_EQ(probed.value_after("shared "), "set by the probe");
}

// The launcher starts with the standard descriptors only, whatever the
// process had open without close-on-exec (the probe opens one).
TEST_F(RestartInto, TheLauncherGetsOnlyTheStandardDescriptors) {
    const auto probed = probe(DESCRIPTOR_LISTER);
    EXPECT_NE(probed.value_after("leaky "), "") << testing::PrintToString(probed.lines);
    EXPECT_EQ(probed.value_after("descriptors"), " 0 1 2") << testing::PrintToString(probed.lines);
    EXPECT_EQ(probed.exit_status, 0);
}

TEST_F(RestartInto, ALauncherThatCannotBeRunLeavesTheProgramAsItWas) {
    struct Case {
        const char* name;
        fs::path launcher;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not executable", write("plain", "#!/bin/sh\nexit 0\n", fs::perms::owner_read | fs::perms::owner_write),
         "Permission denied"},
        {"missing", folder_ / "nowhere", "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probed = probe(c.launcher);
        const std::string failed = "restart failed|cannot run " + c.launcher.string() + ": " + c.reason;
        EXPECT_GE(probed.index_of(failed), 0) << testing::PrintToString(probed.lines);
        // Nothing was torn down before the failure: the window was there
        // (status 5) and the clean-ups ran only as the program then quit.
        EXPECT_EQ(probed.exit_status, 5) << testing::PrintToString(probed.lines);
        EXPECT_GT(probed.index_of("cleanup ran"), probed.index_of(failed));
    }
}

TEST_F(RestartInto, AFailedExecEndsTheProgramWithStatusZero) {
    struct Case {
        const char* name;
        fs::path launcher;
        std::string reason;
    };
    // Both pass the check for an executable file; the exec itself fails.
    fs::create_directory(folder_ / "a-folder");
    const std::vector<Case> cases = {
        {"not a program", write("garbage", std::string("\x01\x02\x03 not a program\n"), fs::perms::owner_all),
         "Exec format error"},
        {"a folder", folder_ / "a-folder", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto probed = probe(c.launcher);
        const std::string failed = "restart failed|cannot run " + c.launcher.string() + ": " + c.reason;
        // Torn down for the exec (the clean-ups ran first), nothing is left
        // to show: it ends as a quit does.
        EXPECT_GE(probed.index_of(failed), 0) << testing::PrintToString(probed.lines);
        EXPECT_GE(probed.index_of("cleanup ran"), 0);
        EXPECT_LT(probed.index_of("cleanup ran"), probed.index_of(failed));
        EXPECT_EQ(probed.exit_status, 0);
    }
}

}  // namespace
}  // namespace nimbra::platform::gtk
