/*
 * Decides whether a starting process becomes the running instance or passes its message to the one
 * already there. check_instance picks a folder through instance_folder, then loops: it tries the
 * file lock and, when that is held, calls hand_over on the socket path beside it. The loop ends
 * with a lock, a delivered message or an error. Holding the lock means holding an open descriptor,
 * which InstanceLock closes unless release has given it away.
 */
#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "common/utf8.hpp"
#include "platform/xdg/xdg_folders.hpp"

namespace nimbra::platform::linux_desktop {
namespace fs = std::filesystem;

namespace {

// Nobody else can put an endpoint or a lock here, or read or move ours.
bool is_private_folder(const fs::path& folder) {
    struct stat info {};
    // lstat does not follow a symlink, so a link to a private folder fails the S_ISDIR test below.
    if (lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0777) == 0700 &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool socket_path_fits(const fs::path& folder, const std::string& identifier) {
    // The same limit as in socket_address, tested early so that a long folder name leads to the
    // next candidate instead of a failure at bind.
    return (folder / (identifier + "-siw")).native().size() < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace

// Builds the candidates in order of preference and takes the first that passes both tests. The
// results of making them are ignored, because is_private_folder judges what is really there.
Result<fs::path> instance_folder(const std::string& identifier, const fs::path& shared_temp) {
    std::vector<fs::path> candidates;
    if (auto runtime = user_runtime_folder()) candidates.push_back(*runtime);
    const fs::path in_temp = shared_temp / (identifier + "-" + std::to_string(geteuid()));
    (void)mkdir(in_temp.c_str(), 0700);
    candidates.push_back(in_temp);
    // Someone else may own the name in /tmp; the cache folder is ours alone.
    if (auto cache = user_cache_folder()) {
        const fs::path in_cache = *cache / identifier / "instance";
        std::error_code ignored;
        // Makes the parents only; the last folder comes from mkdir so that it is created with mode
        // 0700.
        fs::create_directories(in_cache.parent_path(), ignored);
        (void)mkdir(in_cache.c_str(), 0700);
        candidates.push_back(in_cache);
    }
    for (const auto& folder : candidates)
        if (is_private_folder(folder) && socket_path_fits(folder, identifier)) return folder;
    return fail(ErrorKind::refused, "no folder private to this user for the instance lock (tried " +
                                        in_temp.string() + " and the runtime and cache folders)");
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::try_acquire(const fs::path& file) {
    // O_CLOEXEC matters for the lock too: a program started by exec that inherited the descriptor
    // would keep the lock held after this process ended.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(kind_of_errno(errno), "cannot open " + file.string() + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        const int error = errno;
        close(fd);
        // Another holder is an expected outcome, so it is an empty pointer inside a successful
        // result; callers must test both.
        if (error == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
        return fail(ErrorKind::io, "cannot lock " + file.string() + ": " + std::strerror(error));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

// After this the destructor closes nothing, and the lock lasts as long as the returned descriptor,
// or a duplicate of it, is open.
int InstanceLock::release() { return std::exchange(fd_, -1); }

std::unique_ptr<InstanceLock> adopt_instance_lock(int fd) {
    if (fd < 0) return {};
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

std::string this_process_second_start_message() {
    std::string working_directory;
    std::error_code ec;
    // A folder that cannot be read or is not valid UTF-8 is sent as an empty string, since the
    // message is UTF-8 text.
    if (const auto current = fs::current_path(ec); !ec && is_valid_utf8(current.string()))
        working_directory = current.string();
    std::vector<std::string> arguments;
    // Read here rather than with the common file helpers, which would bring
    // libsodium into the launcher for their temporary names.
    std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
    // Keeps the program path as the first argument, as the message format asks.
    for (std::string argument; std::getline(command_line, argument, '\0');) arguments.push_back(argument);
    return second_start_message(working_directory, arguments);
}

Result<InstanceCheck> check_instance(const std::string& identifier, std::chrono::milliseconds patience,
                                     const fs::path& shared_temp) {
    constexpr auto retry_after = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    NIMBRA_TRY(const auto folder, instance_folder(identifier, shared_temp));
    InstanceCheck check;
    check.socket_path = folder / (identifier + "-siw");
    const auto lock_file = folder / (identifier + "-sim");
    const auto message = this_process_second_start_message();
    // The lock is tried before the socket in each round, so a start whose holder has just ended
    // takes over instead of waiting for an endpoint that is gone.
    while (true) {
        // The holder may end while we wait: then the lock is ours.
        NIMBRA_TRY(auto lock, InstanceLock::try_acquire(lock_file));
        if (lock) {
            check.lock = std::move(lock);
            return check;
        }
        // Nothing listens while the holder is still starting (or ending).
        const auto handed = hand_over(check.socket_path, message);
        // An error from hand_over is treated like a missing endpoint and leads to another round.
        if (handed && *handed == HandOver::handed_over) {
            check.handed_over = true;
            return check;
        }
        // Tested after an attempt, so even a patience of 0 tries the lock and the socket once.
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(ErrorKind::refused, "another instance holds " + lock_file.string() +
                                                " but did not answer on " + check.socket_path.string());
        std::this_thread::sleep_for(retry_after);
    }
}

}  // namespace nimbra::platform::linux_desktop
