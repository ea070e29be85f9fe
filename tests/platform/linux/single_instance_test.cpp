/*
 * Checks how program starts of one user become a single instance. A start looks for a folder
 * private to the user, then tries the lock "<identifier>-sim" there; the holder listens on the
 * socket "<identifier>-siw", and a later start sends its folder and arguments to that socket and
 * ends. Some tests call these steps directly in this process, others run the probe program as real
 * child processes. The lock decides who is the instance; the socket only carries messages, so a
 * start that finds the lock held waits for the socket and never runs beside the holder.
 */
#include "platform/linux/instance_guard.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "support/temp_folder.hpp"

namespace nimbra::platform::linux_desktop {
namespace {
namespace fs = std::filesystem;

// Used as a user id and, in setgid and chown, as a group id too.
constexpr uid_t nobody = 65534;

// The probe program as a child process, with its own environment, folder
// and (when we are root) user; its output is read back and its standard
// input is held open until finish().
class Probe {
public:
    // Starts the program at once. argv and envp only point into `args` and `env`, so those must
    // not change once the pointers are collected.
    Probe(const std::string& identifier, std::vector<std::string> env, const fs::path& cwd,
          std::vector<std::string> extra_args = {}, std::optional<uid_t> uid = std::nullopt) {
        // O_CLOEXEC keeps these descriptors out of every program started later. If a probe
        // inherited the write end of its own input, closing ours would never end that input, and
        // finish() would wait forever.
        int out[2], in[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        // Another user may not reach the build tree (a clone in a 0700 home
        // folder): that user runs a copy in a folder anyone may enter.
        const std::string program = uid ? reachable_copy(SINGLE_INSTANCE_PROBE) : SINGLE_INSTANCE_PROBE;
        std::vector<std::string> args = {program, identifier};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        // Built before the fork: in a process with several threads the child may only make simple
        // system calls until execve.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // The copies made by dup2 do not carry O_CLOEXEC, so just these two pipe ends survive
            // the execve.
            dup2(out[1], 1);
            dup2(in[0], 0);
            if (chdir(cwd.c_str()) != 0) _exit(98);
            // The group must change first, because after setuid the process no longer has the
            // right to do it. The statuses 97 to 99 differ from those of the probe itself, and
            // _exit skips the exit handlers copied from the test.
            if (uid && (setgid(nobody) != 0 || setuid(*uid) != 0)) _exit(97);
            execve(argv[0], argv.data(), envp.data());
            _exit(99);
        }
        // While the parent held this write end, read_line() would never see the end of the output.
        close(out[1]);
        close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    // finish() sets pid_ to -1, so a probe already finished is not waited for twice. The copied
    // program is removed only after it has ended.
    ~Probe() {
        if (pid_ > 0) (void)finish();
        if (!copy_folder_.empty()) fs::remove_all(copy_folder_);
    }
    // One line of output; empty at its end.
    std::string read_line() {
        // Reads byte by byte, so that nothing after the line break is taken from the next call. It
        // blocks until a line is complete or the output ends; an empty line and the end look the
        // same.
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Closes its input and gives its exit status.
    int finish() {
        // The end of input is what makes a full instance leave its loop and exit with 3. A start
        // that hands over ends by itself, so for that one this call just waits.
        close(in_);
        int status = 0;
        waitpid(pid_, &status, 0);
        // Output not read by now is lost, so lines must be read before finish().
        close(out_);
        pid_ = -1;
        // A probe ended by a signal gives -1, which no exit status can be.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // `program` copied into a fresh folder under /tmp, both mode 0755.
    std::string reachable_copy(const fs::path& program) {
        // mkdtemp writes the final name over the X characters, so it needs a string it can change.
        std::string folder = "/tmp/nimbra-probe-XXXXXX";
        EXPECT_NE(mkdtemp(folder.data()), nullptr) << std::strerror(errno);
        copy_folder_ = folder;
        const auto copy = copy_folder_ / program.filename();
        fs::copy_file(program, copy);
        const auto all_may_run = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
        // mkdtemp makes the folder with mode 0700, which the other user could not enter.
        fs::permissions(copy_folder_, all_may_run);
        fs::permissions(copy, all_may_run);
        return copy.string();
    }

    // -1 means that no child is left to wait for.
    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    fs::path copy_folder_;
};

// The process id keeps test programs running side by side apart. Within one process the name stays
// the same, and the tests are kept apart by their folders.
std::string unique_identifier() { return "net.brightmoor.test-" + std::to_string(getpid()); }

TEST(SecondStartMessage, JoinsAndSplitsAtBars) {
    const auto data = second_start_message("/home/u", {"/usr/bin/nimbra", "a b", "c|d"});
    // The length is given because the text ends in a NUL that must count: 7 + 1 + 15 + 1 + 3 + 1 +
    // 3 = 31 characters and the NUL make 32.
    EXPECT_EQ(data, std::string("/home/u|/usr/bin/nimbra|a b|c|d\0", 32));
    const auto start = read_second_start_message(data + "ignored after the NUL");
    EXPECT_EQ(start.working_directory, "/home/u");
    // Bars inside an argument are not escaped, so "c|d" arrives as two arguments.
    EXPECT_EQ(start.arguments, (std::vector<std::string>{"/usr/bin/nimbra", "a b", "c", "d"}));

    EXPECT_EQ(read_second_start_message(std::string("\0", 1)).working_directory, "");
    EXPECT_TRUE(read_second_start_message(std::string("\0", 1)).arguments.empty());
    // A byte that is not valid UTF-8 becomes the replacement character U+FFFD, here EF BF BD. Data
    // without a NUL is read to its end.
    const auto lossy = read_second_start_message("/w\xff|x");
    EXPECT_EQ(lossy.working_directory, "/w\xef\xbf\xbd");
    EXPECT_EQ(lossy.arguments, std::vector<std::string>{"x"});
}

// The environment's folders for one case, put back afterwards.
struct Environment {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const std::string& name, const std::optional<fs::path>& value) {
        // The old value is copied before the variable changes, because setenv and unsetenv may
        // invalidate the pointer from getenv.
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    ~Environment() {
        // Goes backwards so that a name set twice ends with its first saved value.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
};

TEST(InstanceFolder, IsTheFirstFolderPrivateToThisUser) {
    const bool root = geteuid() == 0;
    const auto identifier = unique_identifier();
    const auto uid = std::to_string(geteuid());
    // The order in which the folders are tried: the next one is used when the one before is not
    // private to this user.
    enum class Expect { runtime, temp, cache };
    const struct {
        std::string name;
        // Makes the runtime folder and the /tmp name as the case needs.
        std::function<std::optional<fs::path>(const fs::path& scratch)> runtime;
        std::function<void(const fs::path& temp_name)> temp;
        Expect expected;
        // Giving a folder to another user takes root, so these cases are skipped for anyone else.
        bool needs_root = false;
    } cases[] = {
        {"private runtime folder", [](const fs::path& s) { return s / "run"; }, nullptr, Expect::runtime},
        {"no runtime folder set", [](const fs::path&) { return std::nullopt; }, nullptr, Expect::temp},
        {"relative runtime folder", [](const fs::path&) { return fs::path("run/user/1"); }, nullptr, Expect::temp},
        {"runtime folder missing", [](const fs::path& s) { return s / "gone"; }, nullptr, Expect::temp},
        {"runtime folder read-only", [](const fs::path& s) { chmod((s / "run").c_str(), 0500); return s / "run"; },
         nullptr, Expect::temp},
        {"runtime folder open to others",
         [](const fs::path& s) { chmod((s / "run").c_str(), 0755); return s / "run"; }, nullptr, Expect::temp},
        {"runtime folder a symlink",
         [](const fs::path& s) { fs::create_directory_symlink(s / "run", s / "link"); return s / "link"; }, nullptr,
         Expect::temp},
        {"runtime folder a file",
         [](const fs::path& s) { std::ofstream(s / "file") << "x"; return s / "file"; }, nullptr, Expect::temp},
        {"runtime folder of another user",
         [](const fs::path& s) { EXPECT_EQ(chown((s / "run").c_str(), nobody, nobody), 0); return s / "run"; },
         nullptr, Expect::temp, true},
        {"/tmp name taken by another user", [](const fs::path&) { return std::nullopt; },
         [](const fs::path& t) {
             // Mode 0700 is right here and only the owner is wrong, so the case fails over for the
             // owner alone.
             fs::create_directory(t);
             chmod(t.c_str(), 0700);
             EXPECT_EQ(chown(t.c_str(), nobody, nobody), 0);
         },
         Expect::cache, true},
        {"/tmp name a symlink to a private folder", [](const fs::path& s) {
             // The target of the link is private, so only being a link can rule the name out. It
             // is made here because this function gets the scratch folder.
             fs::create_directory(s / "mine");
             chmod((s / "mine").c_str(), 0700);
             return std::nullopt;
         },
         [](const fs::path& t) { fs::create_directory_symlink(t.parent_path().parent_path() / "mine", t); },
         Expect::cache},
        {"/tmp name open to others", [](const fs::path&) { return std::nullopt; },
         [](const fs::path& t) {
             fs::create_directory(t);
             chmod(t.c_str(), 0755);
         },
         Expect::cache},
        {"/tmp name a file", [](const fs::path&) { return std::nullopt; },
         [](const fs::path& t) { std::ofstream(t) << "x"; }, Expect::cache},
    };
    // Each case starts from a private runtime folder and a free /tmp name, which its functions
    // then spoil. The read-only case holds for root as well, who could write there anyway, so the
    // mode itself must count.
    for (const auto& c : cases) {
        if (c.needs_root && !root) continue;
        testing::TempFolder scratch;
        fs::create_directory(scratch.path() / "run");
        // create_directory leaves the mode to the umask, so the private mode is set explicitly.
        chmod((scratch.path() / "run").c_str(), 0700);
        const auto temp = scratch.path() / "tmp";
        fs::create_directory(temp);
        const auto temp_name = temp / (identifier + "-" + uid);
        Environment environment;
        // This call may also create what c.temp links to, so it comes before it.
        environment.set("XDG_RUNTIME_DIR", c.runtime(scratch.path()));
        environment.set("XDG_CACHE_HOME", scratch.path() / "cache");
        if (c.temp) c.temp(temp_name);

        const auto folder = instance_folder(identifier, temp);
        ASSERT_TRUE(folder) << c.name;
        const fs::path expected = c.expected == Expect::runtime ? scratch.path() / "run"
                                  : c.expected == Expect::temp  ? temp_name
                                                                : scratch.path() / "cache" / identifier / "instance";
        EXPECT_EQ(*folder, expected) << c.name;
        struct stat info {};
        // lstat looks at the name itself, so a link to a private folder would not pass.
        ASSERT_EQ(lstat(folder->c_str(), &info), 0) << c.name;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << c.name;
        EXPECT_EQ(info.st_uid, geteuid()) << c.name;
        // And the start takes its lock there: never a start without one.
        auto check = check_instance(identifier, std::chrono::milliseconds(0), temp);
        ASSERT_TRUE(check) << c.name << ": " << check.error().message;
        EXPECT_TRUE(check->lock) << c.name;
        EXPECT_EQ(check->socket_path, expected / (identifier + "-siw")) << c.name;
        chmod((scratch.path() / "run").c_str(), 0700);  // for the clean-up
    }
}

TEST(InstanceFolder, WithNoPrivateFolderThereIsNoInstance) {
    const auto identifier = unique_identifier();
    testing::TempFolder scratch;
    Environment environment;
    environment.set("XDG_RUNTIME_DIR", std::nullopt);
    environment.set("XDG_CACHE_HOME", std::nullopt);
    // The cache folder defaults to a place under HOME, so HOME must go too for that choice to be
    // closed.
    environment.set("HOME", std::nullopt);
    // The /tmp name is a file: nowhere to go.
    std::ofstream(scratch.path() / (identifier + "-" + std::to_string(geteuid()))) << "x";
    const auto folder = instance_folder(identifier, scratch.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().kind, ErrorKind::refused);
    // The start itself must fail as well, rather than go on without a lock.
    EXPECT_FALSE(check_instance(identifier, std::chrono::milliseconds(0), scratch.path()));
}

TEST(InstanceLock, IsExclusiveUntilReleased) {
    testing::TempFolder folder;
    const auto file = folder.path() / "x-sim";
    // There are three outcomes: an error, success with a lock, and success with an empty pointer
    // when someone else holds it. Hence the check of both `first` and `*first`.
    auto first = InstanceLock::try_acquire(file);
    ASSERT_TRUE(first && *first);
    auto second = InstanceLock::try_acquire(file);
    ASSERT_TRUE(second);
    // The lock also keeps out a second try from the same process, which lets the tests below play
    // both sides.
    EXPECT_FALSE(*second);
    first->reset();
    auto third = InstanceLock::try_acquire(file);
    ASSERT_TRUE(third && *third);
    // A lock file that cannot be made is an error, not a lock held by another.
    EXPECT_FALSE(InstanceLock::try_acquire(folder.path() / "missing" / "x-sim").has_value());
}

struct SingleInstance : ::testing::Test {
    testing::TempFolder runtime;
    testing::TempFolder elsewhere;
    std::string identifier = unique_identifier();
    // The whole environment of a probe, which inherits nothing from the test. It uses `runtime`,
    // so it must be declared after it.
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path().string()};
};

TEST_F(SingleInstance, ASecondStartHandsOverAndExitsZero) {
    Probe first(identifier, env, runtime.path());
    // This line comes after the lock is taken but before the socket is open. The second start may
    // therefore have to wait a moment, but it cannot become an instance.
    EXPECT_EQ(first.read_line(), "full instance");

    Probe second(identifier, env, elsewhere.path(), {"--flag", "x|y"});
    EXPECT_EQ(second.read_line(), "");  // ends without printing anything
    EXPECT_EQ(second.finish(), 0);
    // The first argument sent is the program's own path, followed by the identifier and the extra
    // arguments. The folder is that of the second start, not of the first.
    EXPECT_EQ(first.read_line(), "second start|" + elsewhere.path().string() + "|" SINGLE_INSTANCE_PROBE "|" +
                                     identifier + "|--flag|x|y");
    EXPECT_EQ(first.finish(), 3);

    struct stat info {};
    // The socket file outlives the process that made it, and only its owner may use it.
    ASSERT_EQ(stat((runtime.path() / (identifier + "-siw")).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SingleInstance, TheLaterStartIsAnsweredOnlyOnceTheCallbackReturned) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::atomic<int> calls = 0;
    auto check = check_instance(identifier);
    ASSERT_TRUE(check && check->lock);
    LinuxInstanceGuard guard(check->socket_path, std::move(check->lock));
    // The callback runs on another thread while this one waits in hand_over, so the counter is
    // atomic. The 200 ms make an answer sent too early show up as a count of 0.
    ASSERT_TRUE(guard.serve([&](const SecondStart&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ++calls;
    }));
    EXPECT_EQ(calls, 0);

    const auto handed = hand_over(runtime.path() / (identifier + "-siw"), second_start_message("/", {"n"}));
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, HandOver::handed_over);
    EXPECT_EQ(calls, 1);  // the sender was answered only once the callback had run
}

TEST_F(SingleInstance, WithTheLockHeldAndNoEndpointTheStartWaitsThenGivesUp) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto lock = InstanceLock::try_acquire(runtime.path() / (identifier + "-sim"));
    ASSERT_TRUE(lock && *lock);
    // A steady clock, so that a change of the system time cannot spoil the measured wait.
    const auto started = std::chrono::steady_clock::now();
    const auto check = check_instance(identifier, std::chrono::milliseconds(300));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    ASSERT_FALSE(check);  // never a second instance
    EXPECT_NE(check.error().message.find("did not answer"), std::string::npos);
}

TEST_F(SingleInstance, AStartWaitingForTheEndpointTakesTheLockWhenTheHolderEnds) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    auto lock = InstanceLock::try_acquire(runtime.path() / (identifier + "-sim"));
    ASSERT_TRUE(lock && *lock);
    std::thread holder_ends([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock->reset();
    });
    auto check = check_instance(identifier);
    // Joined before the assertion, since a failed one returns from the test and destroying a
    // thread still joinable ends the whole program.
    holder_ends.join();
    ASSERT_TRUE(check);
    // The waiting start must try the lock again, not just the socket: nobody ever listens here.
    EXPECT_TRUE(check->lock);
    EXPECT_FALSE(check->handed_over);
}

TEST_F(SingleInstance, AHolderThatListens300MsLateStillGetsTheLaterStart) {
    auto late_env = env;
    late_env.push_back("PROBE_LISTEN_AFTER_MS=300");
    Probe first(identifier, late_env, runtime.path());
    // Waiting for this line makes sure that the first probe holds the lock before the second
    // starts.
    EXPECT_EQ(first.read_line(), "locked");
    Probe second(identifier, env, elsewhere.path());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(first.read_line(), "full instance");
    // rfind with position 0 asks whether the line starts with this text.
    EXPECT_EQ(first.read_line().rfind("second start|" + elsewhere.path().string() + "|", 0), 0u);
    EXPECT_EQ(first.finish(), 3);
}

TEST_F(SingleInstance, ThreeStartsAtOnceMakeOneInstance) {
    // Any of the three may win the lock, so all of them get the delay.
    auto late_env = env;
    late_env.push_back("PROBE_LISTEN_AFTER_MS=200");
    std::vector<std::unique_ptr<Probe>> starts;
    for (int i = 0; i < 3; ++i) starts.push_back(std::make_unique<Probe>(identifier, late_env, elsewhere.path()));
    // The one that holds the lock says so; the others hand over and end.
    std::vector<std::string> first_lines;
    // For the two that hand over this blocks until they end, which needs the winner to listen
    // first. An empty line means they printed nothing.
    for (auto& start : starts) first_lines.push_back(start->read_line());
    EXPECT_EQ(std::count(first_lines.begin(), first_lines.end(), "locked"), 1);
    EXPECT_EQ(std::count(first_lines.begin(), first_lines.end(), ""), 2);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (first_lines[i] == "locked") continue;
        EXPECT_EQ(starts[i]->finish(), 0);
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        if (first_lines[i] != "locked") continue;
        EXPECT_EQ(starts[i]->read_line(), "full instance");
        // One line for each of the two others, in either order, since both have the same folder
        // and arguments.
        EXPECT_EQ(starts[i]->read_line().rfind("second start|", 0), 0u);
        EXPECT_EQ(starts[i]->read_line().rfind("second start|", 0), 0u);
        EXPECT_EQ(starts[i]->finish(), 3);
    }
}

TEST_F(SingleInstance, TheCheckTakesTheLockOrHandsOver) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const auto socket_path = runtime.path() / (identifier + "-siw");

    auto first = check_instance(identifier);
    ASSERT_TRUE(first && first->lock);
    EXPECT_FALSE(first->handed_over);
    EXPECT_EQ(first->socket_path, socket_path);

    std::atomic<int> calls = 0;
    // Listens without a guard; the lock is still held by `first`, which must stay alive for the
    // next check to find it taken.
    ASSERT_TRUE(listen_for_second_starts(socket_path, [&](SecondStart start) {
        // The check sends this process's own command line, with the program as its full path.
        EXPECT_EQ(start.arguments.front(), fs::read_symlink("/proc/self/exe").string());
        ++calls;
    }));
    auto later = check_instance(identifier);
    ASSERT_TRUE(later);
    EXPECT_FALSE(later->lock);
    EXPECT_TRUE(later->handed_over);
    EXPECT_EQ(calls, 1);
}

TEST_F(SingleInstance, ALaunchedInstanceServesWithTheLockItWasHanded) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const auto socket_path = runtime.path() / (identifier + "-siw");
    std::atomic<int> calls = 0;
    const auto count = [&](const SecondStart&) { ++calls; };

    // Without the lock the guard stays silent.
    ASSERT_TRUE(LinuxInstanceGuard(socket_path, nullptr).serve(count));
    EXPECT_EQ(*hand_over(socket_path, second_start_message("/", {})), HandOver::no_endpoint);

    // The lock passes from the launcher's check as a bare descriptor.
    auto check = check_instance(identifier);
    ASSERT_TRUE(check && check->lock);
    // release gives up the descriptor without unlocking, so the reset below destroys an empty
    // object. The guard then owns the descriptor, and the lock is held without a gap.
    const int fd = check->lock->release();
    check->lock.reset();
    LinuxInstanceGuard guard(check->socket_path, adopt_instance_lock(fd));
    ASSERT_TRUE(guard.serve(count));
    EXPECT_FALSE(*InstanceLock::try_acquire(runtime.path() / (identifier + "-sim")));  // still held

    Probe second(identifier, env, elsewhere.path());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(SingleInstance, AStaleSocketIsReplacedByTheNextFirstStart) {
    {
        // Leaving the block runs finish(), so the process has ended and its lock is free before
        // the next start.
        Probe first(identifier, env, runtime.path());
        EXPECT_EQ(first.read_line(), "full instance");
    }  // ended: its socket file stays behind
    ASSERT_TRUE(fs::exists(runtime.path() / (identifier + "-siw")));
    Probe again(identifier, env, runtime.path());
    EXPECT_EQ(again.read_line(), "full instance");
    // "full instance" is printed before listening, so only a start that is handed over proves that
    // the old socket file was replaced.
    Probe second(identifier, env, runtime.path());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(again.read_line().rfind("second start|", 0), 0u);
}

TEST_F(SingleInstance, OtherKindsAreAnsweredAndIgnoredAndOversizedOnesDropped) {
    const auto path = runtime.path() / "endpoint";
    std::atomic<int> calls = 0;
    ASSERT_TRUE(listen_for_second_starts(path, [&](SecondStart) { ++calls; }));
    // Speaks the protocol by hand: two 32-bit numbers in network byte order, the kind and the
    // length, then the data. Gives the one-byte answer, or nothing when the connection closes
    // without one.
    const auto exchange = [&](std::uint32_t kind, std::uint32_t length, const std::string& data) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::uint32_t header[2] = {htonl(kind), htonl(length)};
        EXPECT_EQ(write(fd, header, sizeof header), 8);
        if (!data.empty()) {
            EXPECT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL), static_cast<ssize_t>(data.size()));
        }
        char answer = 0;
        const auto got = read(fd, &answer, 1);
        close(fd);
        return got == 1 ? std::optional<int>(answer) : std::nullopt;
    };
    // An unknown kind still gets the answer 1, so its sender does not hang, but the callback is
    // not run.
    EXPECT_EQ(exchange(7, 3, std::string("a|\0", 3)), 1);
    EXPECT_EQ(calls, 0);
    // No data follows the header, so the length alone must be enough to drop the message.
    EXPECT_EQ(exchange(second_start_kind, max_message_bytes + 1, ""), std::nullopt);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(exchange(second_start_kind, 3, std::string("a|\0", 3)), 1);
    EXPECT_EQ(calls, 1);
}

TEST_F(SingleInstance, AnotherUsersInstanceNeverAffectsThisUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    // Without a runtime folder both users fall back to /tmp, each to their own folder.
    unsetenv("XDG_RUNTIME_DIR");
    auto check = check_instance(identifier);
    ASSERT_TRUE(check && check->lock);
    LinuxInstanceGuard guard(check->socket_path, std::move(check->lock));
    ASSERT_TRUE(guard.serve([](const SecondStart&) {}));

    // The same identifier, but another user: it must become a full instance although this process
    // holds its own lock. Its empty environment sends it to /tmp as well.
    Probe other(identifier, {}, "/", {}, nobody);
    EXPECT_EQ(other.read_line(), "full instance");
    // Nor does this user hand over to the other user's endpoint.
    const fs::path others_socket = "/tmp/" + identifier + "-" + std::to_string(nobody) + "/" + identifier + "-siw";
    const auto handed = hand_over(others_socket, second_start_message("/", {}));
    ASSERT_TRUE(handed);
    // Another user's socket counts as no endpoint, even for root.
    EXPECT_EQ(*handed, HandOver::no_endpoint);
    EXPECT_EQ(other.finish(), 3);
    // Removed only after the other process has ended. The "-0" below is root's own folder, as this
    // test runs only with user id 0.
    fs::remove_all(others_socket.parent_path());
    fs::remove_all("/tmp/" + identifier + "-0");
}

}  // namespace
}  // namespace nimbra::platform::linux_desktop
