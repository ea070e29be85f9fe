/*
 * Checks that starting at login is switched on, off and read back through a desktop entry file,
 * and closes with tests of process paths and stack size. The fixture points XDG_CONFIG_HOME at a
 * temporary folder, so enable, query and disable meet in one file there, which the tests also
 * write and read directly. Some tests compare its exact text; others pass it through GLib's key
 * file and shell parsers to see what a desktop would get from it. Environment variables belong to
 * the whole process, so these tests must not run in parallel threads.
 */
#include "platform/linux/linux_process.hpp"
#include "platform/linux/xdg_autostart.hpp"

#include <pthread.h>

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "common/file_io.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::linux_desktop {
namespace {
namespace fs = std::filesystem;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because setenv may invalidate the pointer
        // getenv returned. If the variable was unset, old_ stays empty and the destructor unsets
        // it again instead of leaving an empty string. A null value here means unset.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> old_;
};

// What a desktop makes of an Exec line: the key file's string value, "%%"
// back to "%", then the quoting rules (those of a POSIX shell's double quotes).
std::vector<std::string> parse_exec(const std::string& entry_text) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr));
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    std::string unescaped;
    for (const char* c = exec; *c; ++c) {
        unescaped += *c;
        // The first percent sign is already copied, so skipping the second turns 100%% into 100%.
        // A single percent sign is kept as it is.
        if (c[0] == '%' && c[1] == '%') ++c;
    }
    g_free(exec);
    g_key_file_free(file);
    gchar** argv = nullptr;
    std::vector<std::string> arguments;
    // On a parse failure, such as an unclosed quote, the list stays empty and the caller's
    // comparison fails.
    if (g_shell_parse_argv(unescaped.c_str(), nullptr, &argv, nullptr)) {
        for (gchar** a = argv; *a; ++a) arguments.emplace_back(*a);
        g_strfreev(argv);
    }
    return arguments;
}

TEST(ExecArgument, QuotesOnlyWhatNeedsQuotingAndDoublesPercent) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/usr/bin/nimbra", "/usr/bin/nimbra"},
        {"/opt/My Apps/nimbra", "\"/opt/My Apps/nimbra\""},
        {"/opt/100%/nimbra", "/opt/100%%/nimbra"},
        {"/opt/a b%c/nimbra", "\"/opt/a b%%c/nimbra\""},
        {"/opt/$x`y\"z/n", "\"/opt/\\\\$x\\\\`y\\\\\"z/n\""},
        {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
        {"/opt/tab\there", "\"/opt/tab\\there\""},
        {"/opt/it's", "\"/opt/it's\""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(exec_argument(path), expected) << path;
}

struct XdgAutostartTest : ::testing::Test {
    testing::TempFolder config;
    // Member order matters: the folder must exist before the variable names it, and the variable
    // is put back before the folder object is destroyed.
    ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().c_str()};
    fs::path entry = config.path() / "autostart" / "Nimbra.desktop";
    XdgAutostart logon{"Nimbra", "/opt/nimbra/nimbra"};
};

TEST_F(XdgAutostartTest, EnableWritesAPrivateEntryForTheExecutable) {
    // With no entry file, query succeeds with the value false; it is not an error.
    EXPECT_FALSE(*logon.query());
    ASSERT_TRUE(logon.enable());
    EXPECT_EQ(read_whole_file(entry),
              "[Desktop Entry]\nType=Application\nName=Nimbra\nTryExec=/opt/nimbra/nimbra\nExec=/opt/nimbra/nimbra\n"
              "X-GNOME-Autostart-enabled=true\n");
    struct stat info {};
    ASSERT_EQ(stat(entry.parent_path().c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also holds. The autostart folder is made by
    // enable, and only its owner may enter it.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(*logon.query());
}

TEST_F(XdgAutostartTest, TheEntryCarriesItsCommentAndIconWhenGiven) {
    // A leading space is written as \s because a key file reader skips blanks after the equals
    // sign, and a line break as \n because a real one would end the value. An empty label leaves
    // its whole line out.
    const std::vector<std::pair<AutostartLabels, std::string>> cases = {
        {{"Turn tasks into lasting habits", "net.brightmoor.task"},
         "Comment=Turn tasks into lasting habits\nIcon=net.brightmoor.task\n"},
        {{" leading space\nand a line", "/usr/share/icons/x.png"},
         "Comment=\\sleading space\\nand a line\nIcon=/usr/share/icons/x.png\n"},
        {{"", "net.brightmoor.task"}, "Icon=net.brightmoor.task\n"},
        {{}, ""},
    };
    for (const auto& [labels, lines] : cases) {
        SCOPED_TRACE(lines);
        XdgAutostart labelled("Nimbra", "/usr/bin/nimbra", labels);
        ASSERT_TRUE(labelled.enable());
        EXPECT_EQ(read_whole_file(entry), "[Desktop Entry]\nType=Application\nName=Nimbra\n" + lines +
                                              "TryExec=/usr/bin/nimbra\nExec=/usr/bin/nimbra\n"
                                              "X-GNOME-Autostart-enabled=true\n");
        EXPECT_TRUE(*labelled.query());
    }
}

TEST_F(XdgAutostartTest, ExecLinesSurviveADesktopsParsing) {
    for (const char* path : {"/home/u/My Apps/nimbra", "/home/u/100% sure/nimbra", "/home/u/50%/nimbra",
                             "/h/\"q\" $HOME `x` \\b/nimbra", "/h/tab\tand\nnewline/nimbra"}) {
        SCOPED_TRACE(path);
        XdgAutostart at_path("Nimbra", path);
        ASSERT_TRUE(at_path.enable());
        // The path must come back as exactly one argument, with its spaces, quotes, $HOME and
        // backticks unchanged.
        EXPECT_EQ(parse_exec(*read_whole_file(entry)), std::vector<std::string>{path});
    }
}

// What a desktop checks before it starts an entry: TryExec names a file that
// exists and can be run (GLib's GDesktopAppInfo does the same).
bool desktop_would_start(const std::string& entry_text) {
    GKeyFile* file = g_key_file_new();
    EXPECT_TRUE(g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr));
    gchar* try_exec = g_key_file_get_string(file, "Desktop Entry", "TryExec", nullptr);
    g_key_file_free(file);
    // An entry without TryExec has nothing to check, so it would start.
    if (!try_exec) return true;
    const bool runnable = access(try_exec, X_OK) == 0;
    g_free(try_exec);
    return runnable;
}

TEST_F(XdgAutostartTest, TryExecNamesTheExecutableSoARemovedProgramIsSkipped) {
    testing::TempFolder programs;
    // The space in the folder name matters: access gets the TryExec value as it stands, so that
    // value must not carry the quotes an Exec line needs.
    const fs::path installed = programs.path() / "My Apps" / "nimbra";
    fs::create_directories(installed.parent_path());
    ASSERT_TRUE(write_whole_file(installed, "#!/bin/sh\n"));
    // Without execute permission the access check would fail before the program is even removed.
    fs::permissions(installed, fs::perms::owner_all);

    XdgAutostart at_path("Nimbra", installed);
    ASSERT_TRUE(at_path.enable());
    EXPECT_TRUE(desktop_would_start(*read_whole_file(entry)));
    fs::remove(installed);
    EXPECT_FALSE(desktop_would_start(*read_whole_file(entry)));
}

TEST_F(XdgAutostartTest, AnEntryOfAnOlderVersionIsRewrittenWithTryExec) {
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(write_whole_file(entry,
                                 "[Desktop Entry]\nType=Application\nName=Nimbra\nExec=/opt/nimbra/nimbra\n"
                                 "X-GNOME-Autostart-enabled=true\n"));
    // The old entry already counts as on, so enable has to write the file even when query says
    // there is nothing to switch.
    ASSERT_TRUE(*logon.query());
    ASSERT_TRUE(logon.enable());
    EXPECT_EQ(read_whole_file(entry), logon.entry_text());
    EXPECT_NE(read_whole_file(entry)->find("\nTryExec=/opt/nimbra/nimbra\n"), std::string::npos);
}

TEST_F(XdgAutostartTest, DisableRemovesTheEntryAndFailsWithoutOne) {
    const auto without = logon.disable();
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().kind, ErrorKind::not_found);
    ASSERT_TRUE(logon.enable());
    ASSERT_TRUE(logon.disable());
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(*logon.query());
}

TEST_F(XdgAutostartTest, SwitchedOffBySystemSettingsCountsAsOffUntilEnabled) {
    // Either key can switch the entry off. A Hidden value that is not a boolean is ignored, so the
    // entry stays on.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Hidden=true\n", false},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"Hidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=nonsense\n", true},
    };
    fs::create_directories(entry.parent_path());
    for (const auto& [extra, on] : cases) {
        SCOPED_TRACE(extra);
        // The Exec line names another program than the fixture's, yet the state depends only on
        // the extra lines: query does not compare paths.
        ASSERT_TRUE(write_whole_file(entry, "[Desktop Entry]\nType=Application\nExec=/x\n" + extra));
        EXPECT_EQ(*logon.query(), on);
        ASSERT_TRUE(logon.enable());
        EXPECT_TRUE(*logon.query());
        // Enabling replaces the whole file instead of adding to it, so no earlier Hidden line is
        // left to switch it off.
        EXPECT_EQ(read_whole_file(entry)->find("Hidden"), std::string::npos);
    }
}

TEST_F(XdgAutostartTest, AFileThatIsNoDesktopEntryIsOff) {
    fs::create_directories(entry.parent_path());
    // The last text has the right group but neither Type nor Exec. All four give the value false,
    // not an error.
    for (const char* text : {"", "not a key file", "[Other]\nExec=/x\n", "[Desktop Entry]\nName=N\n"}) {
        ASSERT_TRUE(write_whole_file(entry, text));
        EXPECT_FALSE(*logon.query()) << text;
    }
}

TEST_F(XdgAutostartTest, AnUnreadableEntryIsAnError) {
    fs::create_directories(entry);  // a folder where the file should be
    const auto queried = logon.query();
    ASSERT_FALSE(queried.has_value());
    // Failing to read what is there must stay distinct from a missing entry, which query reports
    // as off.
    EXPECT_EQ(queried.error().kind, ErrorKind::io);
}

TEST(AutostartFolder, FollowsXdgConfigHomeThenHome) {
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
        EXPECT_EQ(*autostart_folder(), fs::path("/cfg/autostart"));
    }
    // An empty or relative XDG_CONFIG_HOME is treated as if unset, and the folder is then found
    // under HOME.
    for (const char* ignored : {"", "relative/path"}) {
        ScopedEnv config("XDG_CONFIG_HOME", ignored);
        ScopedEnv home("HOME", "/home/someone");
        EXPECT_EQ(*autostart_folder(), fs::path("/home/someone/.config/autostart"));
    }
    ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    // The path depends on the account running the test, so only its presence is checked.
    EXPECT_TRUE(autostart_folder().has_value());  // the account's home
}

TEST(LinuxProcess, KnowsThisTestProgramAndItsFolders) {
    LinuxProcess process;
    const auto path = process.executable_path();
    ASSERT_TRUE(path);
    // This is the test executable's own file name, so renaming the build target means changing it
    // here.
    EXPECT_EQ(path->filename(), "platform_linux_tests");
    EXPECT_EQ(process.working_folder(), fs::current_path());
    ScopedEnv tmpdir("TMPDIR", "/var/tmp/x");
    EXPECT_EQ(process.temp_folder(), "/var/tmp/x");
    // This second guard saves /var/tmp/x as its old value. Guards are destroyed in reverse order,
    // so the first one still restores the original value last.
    ScopedEnv empty("TMPDIR", "");
    EXPECT_EQ(process.temp_folder(), "/tmp");
}

TEST(LinuxProcess, RunsWorkOnALargeStack) {
    LinuxProcess process;
    // Starting from zero makes the final check fail if the work never runs. The work writes this
    // local by reference, so run_with_stack must finish it before returning.
    std::size_t stack = 0;
    ASSERT_TRUE(process.run_with_stack(8 * 1024 * 1024, [&] {
        pthread_attr_t attributes;
        // This asks about the thread that is running the work, so it measures the stack actually
        // in use and not the size requested.
        pthread_getattr_np(pthread_self(), &attributes);
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    }));
    EXPECT_GE(stack, 8u * 1024 * 1024);
}

}  // namespace
}  // namespace nimbra::platform::linux_desktop
