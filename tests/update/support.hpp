#pragma once
// What the update tests share: the fixtures made at build time, real minisign
// signatures, ZIP archives made with libzip, and a loopback HTTP(S) server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/recording/recording_services.hpp"
#include "support/temp_folder.hpp"
#include "support/test_app.hpp"
#include "update/updater.hpp"

namespace httplib {
class Server;
}

namespace nimbra::update::testing {

[[nodiscard]] std::filesystem::path fixtures();
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// The updater public key setting for a fixture key ("key" or "other"):
// Base64 of the whole public-key file.
[[nodiscard]] std::string pubkey_setting(const std::string& key = "key");

enum class Algorithm { prehashed, legacy };  // "ED" (minisign's default) or "Ed" (-l)

// The text of the .minisig file that the minisign tool makes for `package`.
[[nodiscard]] std::string minisig_text(const std::string& package, Algorithm algorithm = Algorithm::prehashed,
                                       const std::string& key = "key",
                                       const std::string& trusted_comment = "timestamp:1714564800 file:update");
// The manifest's form of a signature: Base64 of the .minisig text.
[[nodiscard]] std::string sign(const std::string& package, Algorithm algorithm = Algorithm::prehashed,
                               const std::string& key = "key");

struct ZipEntry {
    std::string name;
    std::string content;
    bool symlink = false;  // stored as a Unix symbolic link whose target is `content`
};
// A ZIP archive holding `entries` in this order, made with libzip.
[[nodiscard]] std::string make_zip(const std::vector<ZipEntry>& entries);

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
};

struct SeenRequest {
    std::string target;  // path and query as sent
    std::string user_agent;
    std::string accept;
};

// A real HTTP or HTTPS server on 127.0.0.1 with a free port. HTTPS uses the
// fixture certificate, which only the fixture authority vouches for.
class LoopbackServer {
public:
    // `certificate` names the fixture pair for HTTPS ("server" or "wrong-host").
    explicit LoopbackServer(bool tls = false, const std::string& certificate = "server");
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Unknown paths answer 404.
    void reply(const std::string& path, Reply reply);
    // Answers `path` with `status` and a Location header.
    void redirect(const std::string& path, const std::string& location, int status = 302);
    [[nodiscard]] std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    [[nodiscard]] std::vector<SeenRequest> requests() const;
    [[nodiscard]] std::size_t hits(const std::string& path) const;
    // While held, requests are recorded and then wait before they are answered.
    void hold();
    void release();
    // Waits until `count` requests have arrived in all; false after 30 s.
    [[nodiscard]] bool wait_for_requests(std::size_t count) const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool held_ = false;
    std::map<std::string, Reply> replies_;
    std::map<std::string, std::string> locations_;
    std::vector<SeenRequest> requests_;
};

// A server that answers one request with `head` (status line and headers)
// and `body`, then closes the connection: a Content-Length larger than the
// body makes a transfer that breaks off.
class OneShotServer {
public:
    OneShotServer(const std::string& head, const std::string& body);
    ~OneShotServer();
    OneShotServer(const OneShotServer&) = delete;
    OneShotServer& operator=(const OneShotServer&) = delete;
    [[nodiscard]] std::string url(const std::string& path) const;

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A server that answers one request with `head` and then `body`, and then
// keeps the connection open: silent, or sending one more byte of "x" every
// `drip` when that is not zero, until the client goes or it is destroyed.
class StallingServer {
public:
    StallingServer(const std::string& head, const std::string& body, std::chrono::milliseconds drip = {});
    ~StallingServer();
    StallingServer(const StallingServer&) = delete;
    StallingServer& operator=(const StallingServer&) = delete;
    [[nodiscard]] std::string url(const std::string& path) const;
    // How many connections it took (the client's retries would be more).
    [[nodiscard]] int connections() const;

private:
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};  // written to end the serving thread
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// An address whose listener never takes another connection: its queue of
// connections is full, so the system drops new ones unanswered and a
// client's connect waits until its own time-out. Holds the sockets.
class FullBacklog {
public:
    FullBacklog();
    ~FullBacklog();
    FullBacklog(const FullBacklog&) = delete;
    FullBacklog& operator=(const FullBacklog&) = delete;
    [[nodiscard]] std::string url(const std::string& path) const;

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// An address where nothing listens.
[[nodiscard]] std::string unreachable_url(const std::string& path);

// The "updater" section text.
[[nodiscard]] std::string updater_section(const std::vector<std::string>& endpoints,
                                          const std::string& pubkey = pubkey_setting(), bool insecure = true);

// Runs `argv` for real (no shell, input from nowhere) and waits: its exit
// and its output, as the Linux process's run_program reports them.
[[nodiscard]] Result<platform::ProgramRun> run_for_real(const std::vector<std::string>& argv);

// Makes the recording process answer as a Debian system would: dpkg-deb
// (the package tools' reader) runs for real on the package file; dpkg-query
// (their query) answers from `installed`, the version dpkg holds of the
// package or none; the package tool answers `tool_run`, and a run of it
// that ends with status 0 leaves `installs` installed. Every program is
// still recorded in programs_run.
struct DebSystem {
    std::optional<std::string> installed;
    std::optional<std::string> installs = "1.1.0";
    // What the package tool answers: its run, or why it could not start.
    Result<platform::ProgramRun> tool_run = platform::ProgramRun{0, 0, ""};
};
void answer_as_debian(platform::RecordingProcess& process, DebSystem system,
                      const PackageTools& tools = UpdaterEnvironment{}.package_tools);
// The runs of `program` (a path, as argv[0] names it) among those recorded.
[[nodiscard]] std::vector<std::vector<std::string>> runs_of(const platform::RecordingProcess& process,
                                                            const std::string& program);

// How the copy under test was installed: the system the updater names and
// the installer kind the build records.
struct Installation {
    std::string os;
    std::string kind;
};
inline const Installation windows_nsis{"windows", "nsis"};
inline const Installation linux_deb{"linux", "deb"};
inline const Installation linux_source{"linux", ""};

// A test application whose updater reads `section`, a temporary folder for
// work folders; the recording shell records the exit.
struct UpdaterFixture {
    nimbra::testing::TestApp test_app;
    nimbra::testing::TempFolder temp;
    Installation installation;
    mutable InstallLedger ledger;  // this fixture's run: what it installed

    // The process's temporary folder is `temp`.
    explicit UpdaterFixture(const std::string& section, Installation installed = windows_nsis);
    // An environment for `os` that trusts the fixture authority.
    [[nodiscard]] static UpdaterEnvironment environment(const std::string& os = "windows");
    // That environment for this fixture's installation, with its ledger.
    [[nodiscard]] UpdaterEnvironment installed_environment() const;
    // The exits requested of the shell so far, as "request_exit <code>".
    [[nodiscard]] std::vector<std::string> exits() const;
    [[nodiscard]] Updater open() const;
    // The scripts evaluated in the main window so far.
    [[nodiscard]] std::vector<std::string> scripts() const;
};

}  // namespace nimbra::update::testing
