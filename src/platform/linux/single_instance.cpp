#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

#include "common/utf8.hpp"
#include "platform/xdg/xdg_folders.hpp"

namespace nimbra::platform::linux_desktop {
namespace fs = std::filesystem;

namespace {

Result<void> check_private_folder(const fs::path& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0)
        return fail(kind_of_errno(errno), "cannot read " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return fail(ErrorKind::refused, folder.string() + " is not a private folder of this user");
    return {};
}

}  // namespace

Result<fs::path> instance_folder(const std::string& identifier) {
    if (auto runtime = user_runtime_folder()) return *runtime;
    const fs::path folder = fs::path("/tmp") / (identifier + "-" + std::to_string(geteuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(kind_of_errno(errno), "cannot create " + folder.string() + ": " + std::strerror(errno));
    if (auto checked = check_private_folder(folder); !checked) return checked.error();
    return folder;
}

std::string second_start_message(std::string_view working_directory, const std::vector<std::string>& arguments) {
    std::string text(working_directory);
    for (const auto& argument : arguments) text += "|" + argument;
    text += '\0';
    return text;
}

SecondStart read_second_start_message(std::string_view data) {
    const auto text = utf8_decode_lossy(data.substr(0, data.find('\0')));
    SecondStart start;
    std::size_t begin = 0;
    bool first = true;
    while (true) {
        const auto bar = text.find('|', begin);
        auto part = text.substr(begin, bar == std::string::npos ? std::string::npos : bar - begin);
        if (first) {
            start.working_directory = std::move(part);
            first = false;
        } else {
            start.arguments.push_back(std::move(part));
        }
        if (bar == std::string::npos) break;
        begin = bar + 1;
    }
    return start;
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::try_acquire(const fs::path& file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(kind_of_errno(errno), "cannot open " + file.string() + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
        return fail(ErrorKind::io, "cannot lock " + file.string() + ": " + std::strerror(error));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

int InstanceLock::release() { return std::exchange(fd_, -1); }

std::unique_ptr<InstanceLock> adopt_instance_lock(int fd) {
    if (fd < 0) return {};
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

std::string this_process_second_start_message() {
    std::string working_directory;
    std::error_code ec;
    if (const auto current = fs::current_path(ec); !ec && is_valid_utf8(current.string()))
        working_directory = current.string();
    std::vector<std::string> arguments;
    // Read here rather than with the common file helpers, which would bring
    // libsodium into the launcher for their temporary names.
    std::ifstream command_line("/proc/self/cmdline", std::ios::binary);
    for (std::string argument; std::getline(command_line, argument, '\0');) arguments.push_back(argument);
    return second_start_message(working_directory, arguments);
}

InstanceCheck check_instance(const std::string& identifier) {
    InstanceCheck check;
    const auto folder = instance_folder(identifier);
    if (!folder) return check;
    check.socket_path = *folder / (identifier + "-siw");
    auto lock = InstanceLock::try_acquire(*folder / (identifier + "-sim"));
    if (!lock) return check;
    if (*lock) {
        check.lock = std::move(*lock);
        return check;
    }
    const auto handed = hand_over(check.socket_path, this_process_second_start_message());
    check.handed_over = handed && *handed == HandOver::handed_over;
    return check;
}

}  // namespace nimbra::platform::linux_desktop
