#include "platform/linux/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>

#include "common/file_io.hpp"
#include "common/utf8.hpp"

namespace nimbra::platform::linux_desktop {
namespace fs = std::filesystem;

namespace {

Result<void> check_private_folder(const fs::path& folder) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return fail("cannot read " + folder.string() + ": " + std::strerror(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0)
        return fail(folder.string() + " is not a private folder of this user");
    return {};
}

// Everything the first start keeps until the process ends.
struct RunningInstance {
    std::unique_ptr<InstanceLock> lock;
};

}  // namespace

Result<fs::path> instance_folder(const std::string& identifier) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return fs::path(runtime);
    const fs::path folder = fs::path("/tmp") / (identifier + "-" + std::to_string(geteuid()));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail("cannot create " + folder.string() + ": " + std::strerror(errno));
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
    if (fd < 0) return fail("cannot open " + file.string() + ": " + std::strerror(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK) return std::unique_ptr<InstanceLock>();
        return fail("cannot lock " + file.string() + ": " + std::strerror(error));
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { close(fd_); }

std::string this_process_second_start_message() {
    std::string working_directory;
    std::error_code ec;
    if (const auto current = fs::current_path(ec); !ec && is_valid_utf8(current.string()))
        working_directory = current.string();
    std::vector<std::string> arguments;
    if (const auto command_line = read_whole_file("/proc/self/cmdline")) {
        std::string_view rest = *command_line;
        while (!rest.empty()) {
            const auto end = rest.find('\0');
            arguments.emplace_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
    }
    return second_start_message(working_directory, arguments);
}

app::Service single_instance_service(std::function<void(const AppHandle&, const SecondStart&)> on_second_start) {
    auto running = std::make_shared<RunningInstance>();
    return [running, on_second_start](const AppHandle& app) -> Result<void> {
        const auto& identifier = app.config().identifier;
        const auto folder = instance_folder(identifier);
        if (!folder) return {};
        auto lock = InstanceLock::try_acquire(*folder / (identifier + "-sim"));
        if (!lock) return {};
        const auto socket_path = *folder / (identifier + "-siw");

        if (*lock) {
            running->lock = std::move(*lock);
            // The callback runs on the main thread; the sender is answered
            // only after it has.
            (void)listen_for_second_starts(socket_path, [app, on_second_start](SecondStart start) {
                auto done = std::make_shared<std::promise<void>>();
                auto finished = done->get_future();
                app.shell().run_on_main_thread([app, on_second_start, start = std::move(start), done] {
                    on_second_start(app, start);
                    done->set_value();
                });
                finished.wait();
            });
            return {};
        }

        const auto handed = hand_over(socket_path, this_process_second_start_message());
        if (!handed || *handed == HandOver::no_endpoint) return {};
        app.shell().cleanup_before_exit();
        std::fflush(nullptr);
        std::_Exit(0);
    };
}

}  // namespace nimbra::platform::linux_desktop
