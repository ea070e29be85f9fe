#pragma once
// One running instance per user. The running instance holds a lock file and
// listens on a Unix socket beside it; a second start finds the lock taken,
// sends its working directory and arguments over the socket, waits for the
// running instance's answer and ends with status 0.
//
// Names, from the application identifier: the lock "<identifier>-sim" and
// the socket "<identifier>-siw", in the first of these folders that is
// private to this user: $XDG_RUNTIME_DIR, /tmp/<identifier>-<uid>, then
// <cache folder>/<identifier>/instance (the last two made when missing).
// Private: a folder (not a symlink to one) owned by this user, mode 0700,
// writable. Only the start that takes the lock is the instance: a start that
// finds it held waits up to 10 s for the holder's endpoint to take its
// message (a holder is still loading the program for a moment after taking
// the lock), and two instances never run side by side.
//
// Socket protocol. Request frame: data kind (4 bytes, big-endian), data
// length (4 bytes, big-endian), then the data. The second-start message has
// kind 1542 and its data is UTF-8 text: working directory, "|", the
// arguments (program path first) joined with "|", then one NUL byte. The
// answer is one byte, 1, sent once the message has been handled (for 1542:
// once the callback has run on the main thread; other kinds are answered at
// once and ignored). Peers of another user are disconnected unanswered.
//
// Uses only POSIX calls, so it can run before any GUI library is loaded.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "platform/second_start_message.hpp"
#include "platform/single_instance.hpp"

namespace nimbra::platform::linux_desktop {

using platform::read_second_start_message;
using platform::second_start_kind;
using platform::second_start_message;
inline constexpr std::uint32_t max_message_bytes = 1 << 20;

using platform::SecondStart;

// Where this user's lock and socket live (see above; `shared_temp` is /tmp
// but for tests). An error when no folder is private to this user.
[[nodiscard]] Result<std::filesystem::path> instance_folder(const std::string& identifier,
                                                            const std::filesystem::path& shared_temp = "/tmp");

// An exclusive lock on a file, held until the object goes.
class InstanceLock {
public:
    // Holds the lock, or nothing when another process holds it. An error when
    // the file cannot be opened.
    [[nodiscard]] static Result<std::unique_ptr<InstanceLock>> try_acquire(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Gives up ownership of the descriptor, which keeps the lock while open.
    [[nodiscard]] int release();

private:
    friend std::unique_ptr<InstanceLock> adopt_instance_lock(int fd);
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};

// Listens on `socket_path` (replacing a stale socket; mode 0600) on a thread
// of its own that lives until the process ends. For each second-start
// message of the same user, `handle` runs on that thread and must return
// once the message has been dealt with; then the sender is answered.
[[nodiscard]] Result<void> listen_for_second_starts(const std::filesystem::path& socket_path,
                                                    std::function<void(SecondStart)> handle);

enum class HandOver { handed_over, no_endpoint };

// Sends `message` as a second-start frame and waits for the answer (at most
// `answer_timeout_ms`; a late answer still counts as handed over). No
// endpoint when nothing listens or it belongs to another user.
[[nodiscard]] Result<HandOver> hand_over(const std::filesystem::path& socket_path, std::string_view message,
                                         int answer_timeout_ms = 10000);

// The working directory and the process's arguments, as a second start sends them.
[[nodiscard]] std::string this_process_second_start_message();

// InstanceLock around a descriptor that already holds the lock (handed on by
// the launcher); it is closed with the object.
[[nodiscard]] std::unique_ptr<InstanceLock> adopt_instance_lock(int fd);

// What a start found out about the instances of this user: exactly one of
// the two holds.
struct InstanceCheck {
    // Held: this process is the running instance and should listen.
    std::unique_ptr<InstanceLock> lock;
    // Another instance took this start's message: the process should end
    // with status 0 before it does anything else.
    bool handed_over = false;
    // Where the running instance listens.
    std::filesystem::path socket_path;
};

inline constexpr std::chrono::milliseconds hand_over_patience{10000};

// The check every start makes first: take the lock "<identifier>-sim", or hand
// this process's second-start message to the instance that holds it, trying
// both again until `patience` has passed. An error when there is no private
// folder, the lock cannot be opened, or the holder's endpoint never answered:
// the process must not run as an instance then.
[[nodiscard]] Result<InstanceCheck> check_instance(const std::string& identifier,
                                                   std::chrono::milliseconds patience = hand_over_patience,
                                                   const std::filesystem::path& shared_temp = "/tmp");

}  // namespace nimbra::platform::linux_desktop
