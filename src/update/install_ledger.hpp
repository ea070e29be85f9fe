#pragma once
// The versions a Debian package update installed while this process ran.
// A version is installed at most once a run: a page that asks for the
// update on every load cannot make the package tool run again and again.

#include <mutex>
#include <set>
#include <string>

namespace nimbra::update {

class InstallLedger {
public:
    [[nodiscard]] bool holds(const std::string& version) const {
        std::lock_guard lock(mutex_);
        return versions_.contains(version);
    }
    void record(const std::string& version) {
        std::lock_guard lock(mutex_);
        versions_.insert(version);
    }

private:
    mutable std::mutex mutex_;
    std::set<std::string> versions_;
};

// The process's own, never destroyed: an update task may run while it ends.
[[nodiscard]] inline InstallLedger& process_install_ledger() {
    static auto* const ledger = new InstallLedger;
    return *ledger;
}

}  // namespace nimbra::update
