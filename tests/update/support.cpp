/*
 * Gives the update tests real surroundings: signatures from the minisign tool, ZIP archives,
 * servers on the loopback interface, and a test application with its updater. Each server binds in
 * its constructor, so its address is known at once, and then serves from its own thread until the
 * destructor wakes that thread and joins it. LoopbackServer shares its reply tables and request
 * log with that thread's handlers under one mutex, while the raw-socket servers each take one
 * connection and misbehave on purpose. Package programs are either run for real or answered from a
 * small state that a successful install changes. UpdaterFixture ties the settings, temporary
 * folder and install ledger together, and set-up failures mostly throw.
 */
#include "support.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "update/base64.hpp"

namespace nimbra::update::testing {

std::filesystem::path fixtures() { return NIMBRA_UPDATE_FIXTURES; }

// Reads in binary, so packages and signatures keep their exact bytes. It throws when the file
// cannot be opened, so a missing fixture is not taken for an empty one.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string() + " (the build makes the fixtures)");
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string pubkey_setting(const std::string& key) { return base64_encode(read_file(fixtures() / (key + ".pub"))); }

std::string minisig_text(const std::string& package, Algorithm algorithm, const std::string& key,
                         const std::string& trusted_comment) {
    // The folder lives until the function returns, so the signature is read back before the folder
    // goes.
    nimbra::testing::TempFolder folder;
    const auto file = folder.path() / "package";
    const auto signature = folder.path() / "package.minisig";
    // The stream is a temporary that closes at the end of this statement, so the whole package is
    // on disk before minisign reads it.
    std::ofstream(file, std::ios::binary) << package;
    // The command goes through the shell with each value in single quotes, so the paths, key name
    // and trusted comment must not contain one themselves.
    const std::string command = "minisign -S -s '" + (fixtures() / (key + ".sec")).string() + "' -m '" + file.string() +
                                "' -x '" + signature.string() + "' -t '" + trusted_comment + "'" +
                                (algorithm == Algorithm::legacy ? " -l" : "") + " >/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("minisign failed: " + command);
    return read_file(signature);
}

// Wraps the whole text of the signature file in Base64, its comment lines included, not just the
// signature bytes.
std::string sign(const std::string& package, Algorithm algorithm, const std::string& key) {
    return base64_encode(minisig_text(package, algorithm, key));
}

std::string make_zip(const std::vector<ZipEntry>& entries) {
    nimbra::testing::TempFolder folder;
    const auto path = folder.path() / "archive.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        zip_int64_t index = 0;
        // A name ending in a slash, such as "bin/", becomes a directory entry and its content is
        // ignored.
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The last argument 0 leaves the buffer with the caller: libzip reads it only when
            // zip_close writes the archive, so `entries` must stay alive and unchanged until then.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0) throw std::runtime_error(std::string("zip add failed: ") + zip_strerror(archive));
        // On Unix the upper 16 bits of the external attributes hold the file mode. Octal 0120777
        // is a symbolic link with permissions 0777, or 0xA1FF, which shifts to 0xA1FF0000.
        if (entry.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             0120777u << 16);
    }
    // The archive reaches the disk here, so reading the file back has to come after this call.
    if (zip_close(archive) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(archive));
    return read_file(path);
}

LoopbackServer::LoopbackServer(bool tls, const std::string& certificate) : tls_(tls) {
    if (tls) {
        const auto cert = (fixtures() / (certificate + ".pem")).string();
        const auto key = (fixtures() / (certificate + ".key")).string();
        server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    // One handler takes all GET paths and looks the answer up when the request comes, so replies
    // can be added or changed while the server runs. It runs on the server's own threads, hence
    // the lock.
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        // Recorded before the wait below, so wait_for_requests can see a request that is still
        // being held.
        requests_.push_back(
            {request.target, request.get_header_value("User-Agent"), request.get_header_value("Accept")});
        changed_.notify_all();
        // Waiting gives up the mutex, so a test can still call reply or release meanwhile. The
        // reply is looked up only afterwards, so a held request gets the reply set last.
        changed_.wait(lock, [this] { return !held_; });
        // The lookup uses the path without its query: a request for "/latest.json?v=1" finds the
        // reply set for "/latest.json".
        const auto it = replies_.find(request.path);
        if (it == replies_.end()) {
            response.status = 404;
            return;
        }
        response.status = it->second.status;
        if (const auto location = locations_.find(request.path); location != locations_.end())
            response.set_header("Location", location->second);
        // Status 204 means no content, so neither a body nor a content type is set.
        if (it->second.status != 204) response.set_content(it->second.body, it->second.content_type);
    });
    // Binding before the thread starts makes the port known, so url works as soon as the
    // constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the loopback server could not bind");
    // The constructor returns only once the server reports that it is running, so neither a client
    // nor the destructor's stop can come too early.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    // A handler still waiting on a hold would never finish, and the join below would then hang, so
    // the hold is lifted first.
    release();
    server_->stop();
    thread_.join();
}

void LoopbackServer::reply(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
}

void LoopbackServer::redirect(const std::string& path, const std::string& location, int status) {
    std::lock_guard lock(mutex_);
    // The handler takes the status from this table and the Location from the other; both change
    // under one lock, so no request sees half a redirect.
    replies_[path] = {status, "", "text/plain"};
    locations_[path] = location;
}

std::string LoopbackServer::url(const std::string& path, const std::string& host) const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

void LoopbackServer::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void LoopbackServer::release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    // The condition variable serves both held handlers and wait_for_requests, so all waiters are
    // woken and each checks its own condition.
    changed_.notify_all();
}

bool LoopbackServer::wait_for_requests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= count; });
}

std::vector<SeenRequest> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackServer::hits(const std::string& path) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    // The path must match whole, with or without a query: "/a" counts "/a" and "/a?v=1" but not
    // "/ab".
    for (const auto& request : requests_)
        if (request.target == path || request.target.starts_with(path + "?")) ++count;
    return count;
}

namespace {

// Reads a request up to its blank line (or until the client stops sending).
void read_until_blank_line(int connection) {
    // The text is gathered across reads, so a blank line split between two of them is still found.
    std::string request;
    char buffer[1024];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const auto got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
    }
}

// A failed write is the client's to notice.
void write_ignoring_failure(int fd, std::string_view text) {
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
}

// Sends nothing more, or a byte each `drip`, until the client hangs up or
// `wake` becomes readable.
void stall_or_drip(int connection, int wake, std::chrono::milliseconds drip) {
    // poll takes -1 as no time limit, so without a drip only the client or `wake` ends the wait.
    const int wait = drip.count() > 0 ? static_cast<int>(drip.count()) : -1;
    char buffer[1024];
    while (true) {
        pollfd watched[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = ::poll(watched, 2, wait);
        if (ready < 0 || (watched[1].revents & POLLIN) != 0) return;
        if (ready > 0) {
            // A closed connection also counts as readable, but its read gives 0. Bytes that did
            // arrive are thrown away, and the wait for the next drip starts over.
            if (::read(connection, buffer, sizeof buffer) <= 0) return;  // the client went
            continue;
        }
        // Reached only when poll timed out, so a drip is due. MSG_NOSIGNAL turns a vanished client
        // into an error here instead of a SIGPIPE that would end the test program.
        if (::send(connection, "x", 1, MSG_NOSIGNAL) != 1) return;
    }
}

}  // namespace

OneShotServer::OneShotServer(const std::string& head, const std::string& body) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, which makes the system choose a free one; getsockname then reports which.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("the one-shot server could not listen");
    port_ = ntohs(address.sin_port);
    // The answer is copied into the thread, which outlives the constructor's arguments. Each line
    // of `head` must bring its own line end; the one added here makes the blank line before the
    // body.
    thread_ = std::thread([this, answer = head + "\r\n" + body] {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        // Read the request up to its blank line, then answer and hang up.
        read_until_blank_line(connection);
        write_ignoring_failure(connection, answer);
        ::close(connection);
    });
}

// If no client ever came, the thread is still blocked in accept. The shutdown wakes it on Linux,
// so the join can finish.
OneShotServer::~OneShotServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
}

std::string OneShotServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

namespace {

// A listener on a free loopback port; its port number goes to `port`.
int listen_on_loopback(int backlog, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("could not listen on the loopback interface");
    port = ntohs(address.sin_port);
    // The caller owns the descriptor and must close it.
    return listener;
}

}  // namespace

StallingServer::StallingServer(const std::string& head, const std::string& body, std::chrono::milliseconds drip) {
    listener_ = listen_on_loopback(8, port_);
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    // With an empty `head`, `body` is sent as it is with no blank line added, which allows an
    // answer that stalls inside its headers.
    thread_ = std::thread([this, answer = head.empty() ? body : head + "\r\n" + body, drip] {
        // Watching the pipe beside the listener lets the destructor end the thread even when no
        // client connected.
        pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN) != 0) return;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        ++connections_;
        read_until_blank_line(connection);
        write_ignoring_failure(connection, answer);
        stall_or_drip(connection, wake_[0], drip);
        ::close(connection);
    });
}

StallingServer::~StallingServer() {
    // The byte is never read, so the pipe stays readable for whichever poll looks at it next. The
    // descriptors are closed only after the join, when the thread no longer uses them.
    write_ignoring_failure(wake_[1], "x");
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string StallingServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int StallingServer::connections() const { return connections_.load(); }

FullBacklog::FullBacklog() {
    listener_ = listen_on_loopback(0, port_);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    // Connections nobody accepts fill the queue; once it is full the system
    // drops the next ones' first packet instead of answering it.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a connect that the full queue leaves unanswered would otherwise
        // hold up the constructor.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (filler < 0) throw std::runtime_error("socket failed");
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Kept open until the destructor, so the fillers go on occupying the queue.
        fillers_.push_back(filler);
    }
    // The connects above return before they are settled; the pause gives them time to fill the
    // queue before a test connects.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

FullBacklog::~FullBacklog() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
}

std::string FullBacklog::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string unreachable_url(const std::string& path) {
    // Take a free port without listening, then let it go: connections to it
    // are refused.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (probe < 0 || ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    ::close(probe);
    return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + path;
}

// argv[0] must be present and be a path, since posix_spawn does not search PATH. The strings in
// `argv` are only pointed to, and a null pointer ends the list.
Result<platform::ProgramRun> run_for_real(const std::vector<std::string>& argv) {
    std::vector<char*> arguments;
    for (const auto& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    int ends[2];
    // The flag closes both pipe ends in the child when the program starts; the copies made below
    // as its outputs 1 and 2 stay open.
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both outputs go into the same pipe, so errors and normal output arrive as one text.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0].c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return fail("cannot run " + argv[0]);
    }
    platform::ProgramRun run;
    char buffer[4096];
    // Reading ends with 0 once all write ends are closed, which is why the parent closed its own
    // first. It comes before waitpid, because a child that filled the pipe would block and never
    // exit.
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        run.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

void answer_as_debian(platform::RecordingProcess& process, DebSystem system, const PackageTools& tools) {
    // Shared state outlives this call and is kept from one run to the next, so an install changes
    // what later queries answer.
    auto state = std::make_shared<DebSystem>(std::move(system));
    process.program_answer = [state, tools](const std::vector<std::string>& argv) -> Result<platform::ProgramRun> {
        const std::string& program = argv.at(0);
        if (program == tools.reader) return run_for_real(argv);
        if (program == tools.query) {
            if (!state->installed) return platform::ProgramRun{1, 0, "dpkg-query: no packages found matching nimbra\n"};
            return platform::ProgramRun{0, 0, "installed " + *state->installed + "\n"};
        }
        // A program that is neither reader nor query counts as the package tool. With 1.0.0
        // installed and the default run, the next query answers "installed 1.1.0"; a run with
        // another status leaves 1.0.0 in place.
        if (state->tool_run && state->tool_run->exit_status == 0) state->installed = state->installs;
        return state->tool_run;
    };
}

std::vector<std::vector<std::string>> runs_of(const platform::RecordingProcess& process, const std::string& program) {
    std::vector<std::vector<std::string>> runs;
    for (const auto& argv : process.programs_run)
        if (!argv.empty() && argv[0] == program) runs.push_back(argv);
    return runs;
}

std::string updater_section(const std::vector<std::string>& endpoints, const std::string& pubkey, bool insecure) {
    nlohmann::json section = {{"endpoints", endpoints}, {"pubkey", pubkey}};
    // The key is left out entirely when `insecure` is false, rather than written as false.
    if (insecure) section["dangerousInsecureTransportProtocol"] = true;
    return section.dump();
}

UpdaterFixture::UpdaterFixture(const std::string& section, Installation installed)
    : installation(std::move(installed)) {
    // The section and installer kind are set here, before open() builds an updater from the
    // application.
    test_app.config->updater_section = section;
    test_app.config->installer_kind = installation.kind;
    test_app.shell->add_window("main", "https://app.brightmoor.net/task");
    test_app.process->temp = temp.path();
}

UpdaterEnvironment UpdaterFixture::environment(const std::string& os) {
    UpdaterEnvironment environment;
    environment.os = os;
    environment.ca_file = (fixtures() / "ca.pem").string();
    return environment;
}

UpdaterEnvironment UpdaterFixture::installed_environment() const {
    auto installed = environment(installation.os);
    // The environment points into this fixture, so the fixture must outlive an updater that uses
    // the ledger. The ledger is mutable because this method is const.
    installed.install_ledger = &ledger;
    return installed;
}

std::vector<std::string> UpdaterFixture::exits() const {
    std::vector<std::string> exits;
    for (const auto& call : test_app.shell->calls())
        if (call.starts_with("request_exit")) exits.push_back(call);
    return exits;
}

// Throws instead of returning the error, so tests of a section that must be refused need to call
// open_updater themselves.
Updater UpdaterFixture::open() const {
    auto updater = open_updater(test_app.app, installed_environment());
    if (!updater) throw std::runtime_error("open_updater failed: " + updater.error().message);
    return std::move(*updater);
}

std::vector<std::string> UpdaterFixture::scripts() const {
    const auto window = test_app.shell->window("main");
    // A main window that is not there gives an empty list rather than a failure.
    return window ? window->scripts : std::vector<std::string>{};
}

}  // namespace nimbra::update::testing
