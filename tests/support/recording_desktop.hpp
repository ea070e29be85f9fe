#pragma once
// A log-on service that keeps its entry as two flags, and a tray service
// that keeps what it was asked to show, for the desktop tests.

#include <set>
#include <string>
#include <vector>

#include "desktop/logon_service.hpp"
#include "desktop/tray.hpp"

namespace nimbra::testing {

class RecordingLogon final : public desktop::LogonService {
public:
    bool entry = false;                // the entry exists
    bool switched_off_by_user = false; // the system's own off state
    std::set<std::string> failing;     // "enable", "disable", "query"
    std::vector<std::string> calls;

    Result<void> enable() override {
        calls.push_back("enable");
        if (failing.contains("enable")) return fail("enable failed");
        entry = true;
        switched_off_by_user = false;
        return {};
    }
    Result<void> disable() override {
        calls.push_back("disable");
        if (failing.contains("disable")) return fail("disable failed");
        if (!entry) return fail("no entry");
        entry = false;
        return {};
    }
    Result<bool> query() override {
        calls.push_back("query");
        if (failing.contains("query")) return fail("query failed");
        return entry && !switched_off_by_user;
    }
};

class RecordingTrayHost final : public desktop::TrayHost {
public:
    std::vector<desktop::TrayIconSpec> created;
    std::string failure;  // non-empty: create_icon answers with it
    int removed = 0;

    Result<void> create_icon(desktop::TrayIconSpec description) override {
        if (!failure.empty()) return fail(failure);
        created.push_back(std::move(description));
        return {};
    }
    void remove_icon() override { ++removed; }
};

}  // namespace nimbra::testing
