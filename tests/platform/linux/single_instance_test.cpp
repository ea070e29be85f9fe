#include "platform/linux/instance_guard.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "support/temp_folder.hpp"

namespace nimbra::platform::linux_desktop {
namespace {
namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// The probe program as a child process, with its own environment, folder
// and (when we are root) user; its output is read back and its standard
// input is held open until finish().
class Probe {
public:
    Probe(const std::string& identifier, std::vector<std::string> env, const fs::path& cwd,
          std::vector<std::string> extra_args = {}, std::optional<uid_t> uid = std::nullopt) {
        int out[2], in[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        // Another user may not reach the build tree (a clone in a 0700 home
        // folder): that user runs a copy in a folder anyone may enter.
        const std::string program = uid ? reachable_copy(SINGLE_INSTANCE_PROBE) : SINGLE_INSTANCE_PROBE;
        std::vector<std::string> args = {program, identifier};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(in[0], 0);
            if (chdir(cwd.c_str()) != 0) _exit(98);
            if (uid && (setgid(nobody) != 0 || setuid(*uid) != 0)) _exit(97);
            execve(argv[0], argv.data(), envp.data());
            _exit(99);
        }
        close(out[1]);
        close(in[0]);
        out_ = out[0];
        in_ = in[1];
    }
    ~Probe() {
        if (pid_ > 0) (void)finish();
        if (!copy_folder_.empty()) fs::remove_all(copy_folder_);
    }
    // One line of output; empty at its end.
    std::string read_line() {
        std::string line;
        char c;
        while (read(out_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Closes its input and gives its exit status.
    int finish() {
        close(in_);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(out_);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // `program` copied into a fresh folder under /tmp, both mode 0755.
    std::string reachable_copy(const fs::path& program) {
        std::string folder = "/tmp/nimbra-probe-XXXXXX";
        EXPECT_NE(mkdtemp(folder.data()), nullptr) << std::strerror(errno);
        copy_folder_ = folder;
        const auto copy = copy_folder_ / program.filename();
        fs::copy_file(program, copy);
        const auto all_may_run = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(copy_folder_, all_may_run);
        fs::permissions(copy, all_may_run);
        return copy.string();
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    fs::path copy_folder_;
};

std::string unique_identifier() { return "net.brightmoor.test-" + std::to_string(getpid()); }

TEST(SecondStartMessage, JoinsAndSplitsAtBars) {
    const auto data = second_start_message("/home/u", {"/usr/bin/nimbra", "a b", "c|d"});
    EXPECT_EQ(data, std::string("/home/u|/usr/bin/nimbra|a b|c|d\0", 32));
    const auto start = read_second_start_message(data + "ignored after the NUL");
    EXPECT_EQ(start.working_directory, "/home/u");
    EXPECT_EQ(start.arguments, (std::vector<std::string>{"/usr/bin/nimbra", "a b", "c", "d"}));

    EXPECT_EQ(read_second_start_message(std::string("\0", 1)).working_directory, "");
    EXPECT_TRUE(read_second_start_message(std::string("\0", 1)).arguments.empty());
    const auto lossy = read_second_start_message("/w\xff|x");
    EXPECT_EQ(lossy.working_directory, "/w\xef\xbf\xbd");
    EXPECT_EQ(lossy.arguments, std::vector<std::string>{"x"});
}

TEST(InstanceFolder, IsTheRuntimeFolderOrAPrivateOneInTmp) {
    const auto identifier = unique_identifier();
    setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
    EXPECT_EQ(*instance_folder(identifier), fs::path("/run/user/4242"));

    unsetenv("XDG_RUNTIME_DIR");
    const fs::path fallback = "/tmp/" + identifier + "-" + std::to_string(geteuid());
    ASSERT_EQ(instance_folder(identifier).value(), fallback);
    struct stat info {};
    ASSERT_EQ(stat(fallback.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    chmod(fallback.c_str(), 0755);  // others could reach in: refused
    const auto open_folder = instance_folder(identifier);
    ASSERT_FALSE(open_folder.has_value());
    EXPECT_EQ(open_folder.error().kind, ErrorKind::refused);
    fs::remove(fallback);
}

TEST(InstanceLock, IsExclusiveUntilReleased) {
    testing::TempFolder folder;
    const auto file = folder.path() / "x-sim";
    auto first = InstanceLock::try_acquire(file);
    ASSERT_TRUE(first && *first);
    auto second = InstanceLock::try_acquire(file);
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    first->reset();
    auto third = InstanceLock::try_acquire(file);
    ASSERT_TRUE(third && *third);
    EXPECT_FALSE(InstanceLock::try_acquire(folder.path() / "missing" / "x-sim").has_value());
}

struct SingleInstance : ::testing::Test {
    testing::TempFolder runtime;
    testing::TempFolder elsewhere;
    std::string identifier = unique_identifier();
    std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path().string()};
};

TEST_F(SingleInstance, ASecondStartHandsOverAndExitsZero) {
    Probe first(identifier, env, runtime.path());
    EXPECT_EQ(first.read_line(), "full instance");

    Probe second(identifier, env, elsewhere.path(), {"--flag", "x|y"});
    EXPECT_EQ(second.read_line(), "");  // ends without printing anything
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(first.read_line(), "second start|" + elsewhere.path().string() + "|" SINGLE_INSTANCE_PROBE "|" +
                                     identifier + "|--flag|x|y");
    EXPECT_EQ(first.finish(), 3);

    struct stat info {};
    ASSERT_EQ(stat((runtime.path() / (identifier + "-siw")).c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(SingleInstance, TheLaterStartIsAnsweredOnlyOnceTheCallbackReturned) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    std::atomic<int> calls = 0;
    auto check = check_instance(identifier);
    ASSERT_TRUE(check.lock);
    LinuxInstanceGuard guard(identifier, std::move(check.lock));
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

TEST_F(SingleInstance, WithTheLockHeldButNoEndpointTheStartContinues) {
    auto lock = InstanceLock::try_acquire(runtime.path() / (identifier + "-sim"));
    ASSERT_TRUE(lock && *lock);
    Probe second(identifier, env, runtime.path());
    EXPECT_EQ(second.read_line(), "full instance");
    EXPECT_EQ(second.finish(), 3);
}

TEST_F(SingleInstance, TheCheckTakesTheLockOrHandsOverOrLetsTheStartGoOn) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const auto socket_path = runtime.path() / (identifier + "-siw");

    auto first = check_instance(identifier);
    ASSERT_TRUE(first.lock);
    EXPECT_FALSE(first.handed_over);
    EXPECT_EQ(first.socket_path, socket_path);

    // The lock is taken and nothing listens yet (the first start is still
    // starting): this start goes on as a full instance.
    auto early = check_instance(identifier);
    EXPECT_FALSE(early.lock);
    EXPECT_FALSE(early.handed_over);

    std::atomic<int> calls = 0;
    ASSERT_TRUE(listen_for_second_starts(socket_path, [&](SecondStart start) {
        EXPECT_EQ(start.arguments.front(), fs::read_symlink("/proc/self/exe").string());
        ++calls;
    }));
    auto later = check_instance(identifier);
    EXPECT_FALSE(later.lock);
    EXPECT_TRUE(later.handed_over);
    EXPECT_EQ(calls, 1);
}

TEST_F(SingleInstance, ALaunchedInstanceServesWithTheLockItWasHanded) {
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const auto socket_path = runtime.path() / (identifier + "-siw");
    std::atomic<int> calls = 0;
    const auto count = [&](const SecondStart&) { ++calls; };

    // Without the lock (another instance has it) the guard stays silent.
    ASSERT_TRUE(LinuxInstanceGuard(identifier, nullptr).serve(count));
    EXPECT_EQ(*hand_over(socket_path, second_start_message("/", {})), HandOver::no_endpoint);

    // The lock passes from the launcher's check as a bare descriptor.
    auto check = check_instance(identifier);
    ASSERT_TRUE(check.lock);
    const int fd = check.lock->release();
    check.lock.reset();
    LinuxInstanceGuard guard(identifier, adopt_instance_lock(fd));
    ASSERT_TRUE(guard.serve(count));
    EXPECT_FALSE(*InstanceLock::try_acquire(runtime.path() / (identifier + "-sim")));  // still held

    Probe second(identifier, env, elsewhere.path());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(calls, 1);
}

TEST_F(SingleInstance, AStaleSocketIsReplacedByTheNextFirstStart) {
    {
        Probe first(identifier, env, runtime.path());
        EXPECT_EQ(first.read_line(), "full instance");
    }  // ended: its socket file stays behind
    ASSERT_TRUE(fs::exists(runtime.path() / (identifier + "-siw")));
    Probe again(identifier, env, runtime.path());
    EXPECT_EQ(again.read_line(), "full instance");
    Probe second(identifier, env, runtime.path());
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(again.read_line().rfind("second start|", 0), 0u);
}

TEST_F(SingleInstance, OtherKindsAreAnsweredAndIgnoredAndOversizedOnesDropped) {
    const auto path = runtime.path() / "endpoint";
    std::atomic<int> calls = 0;
    ASSERT_TRUE(listen_for_second_starts(path, [&](SecondStart) { ++calls; }));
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
    EXPECT_EQ(exchange(7, 3, std::string("a|\0", 3)), 1);
    EXPECT_EQ(calls, 0);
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
    ASSERT_TRUE(check.lock);
    LinuxInstanceGuard guard(identifier, std::move(check.lock));
    ASSERT_TRUE(guard.serve([](const SecondStart&) {}));

    Probe other(identifier, {}, "/", {}, nobody);
    EXPECT_EQ(other.read_line(), "full instance");
    // Nor does this user hand over to the other user's endpoint.
    const fs::path others_socket = "/tmp/" + identifier + "-" + std::to_string(nobody) + "/" + identifier + "-siw";
    const auto handed = hand_over(others_socket, second_start_message("/", {}));
    ASSERT_TRUE(handed);
    EXPECT_EQ(*handed, HandOver::no_endpoint);
    EXPECT_EQ(other.finish(), 3);
    fs::remove_all(others_socket.parent_path());
    fs::remove_all("/tmp/" + identifier + "-0");
}

}  // namespace
}  // namespace nimbra::platform::linux_desktop
