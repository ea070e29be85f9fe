#pragma once
// Doubles of the desktop services for tests: a log-on service that keeps its
// entry as two flags, a tray service that keeps what it was asked to show, a
// single-instance guard that takes later starts by hand, and process facts
// set by the test.

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/logon_service.hpp"
#include "platform/process.hpp"
#include "platform/single_instance.hpp"
#include "platform/tray_host.hpp"

namespace nimbra::platform {

class RecordingLogon final : public LogonService {
public:
    bool entry = false;                // the entry exists
    bool switched_off_by_user = false; // the system's own off state
    std::set<std::string> failing;     // "enable", "disable", "query"
    std::vector<std::string> calls;

    Result<void> enable() override {
        calls.emplace_back("enable");
        if (failing.contains("enable")) return fail("enable failed");
        entry = true;
        switched_off_by_user = false;
        return {};
    }
    Result<void> disable() override {
        calls.emplace_back("disable");
        if (failing.contains("disable")) return fail("disable failed");
        if (!entry) return fail("no entry");
        entry = false;
        return {};
    }
    Result<bool> query() override {
        calls.emplace_back("query");
        if (failing.contains("query")) return fail("query failed");
        return entry && !switched_off_by_user;
    }
};

class RecordingTrayHost final : public TrayHost {
public:
    std::vector<TrayIconSpec> created;
    std::string failure;  // non-empty: create_icon answers with it
    int removed = 0;

    Result<void> create_icon(TrayIconSpec description) override {
        if (!failure.empty()) return fail(failure);
        created.push_back(std::move(description));
        return {};
    }
    void remove_icon() override { ++removed; }
    bool shown = true;  // what icon_shown answers once an icon exists
    bool icon_shown() override { return shown && !created.empty(); }
};

class RecordingInstanceGuard final : public SingleInstanceGuard {
public:
    std::string failure;  // non-empty: serve answers with it
    std::function<void(const SecondStart&)> on_second_start;  // set by serve

    Result<void> serve(std::function<void(const SecondStart&)> handle) override {
        if (!failure.empty()) return fail(failure);
        on_second_start = std::move(handle);
        return {};
    }
};

class RecordingProcess final : public Process {
public:
    std::optional<std::filesystem::path> executable = "/opt/nimbra/nimbra";
    std::vector<std::string> argument_list;
    std::optional<std::filesystem::path> working = "/";
    std::filesystem::path temp = "/tmp";
    std::map<std::string, std::string> variables;
    bool large_stacks_fail = false;
    std::vector<std::size_t> stacks;  // asked for, in order
    bool superuser = false;
    // What run_program answers, and the programs it was asked to run.
    Result<ProgramRun> program_outcome = ProgramRun{0, 0, ""};
    std::vector<std::vector<std::string>> programs_run;
    // Called while a program "runs", with its arguments: what a test looks at
    // before the caller sees the outcome.
    std::function<void(const std::vector<std::string>&)> while_running;

    std::optional<std::filesystem::path> executable_path() override { return executable; }
    std::vector<std::string> arguments() override { return argument_list; }
    std::optional<std::filesystem::path> working_folder() override { return working; }
    std::filesystem::path temp_folder() override { return temp; }
    std::optional<std::string> environment(const std::string& name) override {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    }
    void set_environment(const std::string& name, const std::string& value) override { variables[name] = value; }
    Result<void> run_with_stack(std::size_t stack_bytes, std::function<void()> work) override {
        stacks.push_back(stack_bytes);
        if (large_stacks_fail) return fail("no thread");
        work();
        return {};
    }
    bool runs_as_superuser() override { return superuser; }
    Result<ProgramRun> run_program(const std::vector<std::string>& argv) override {
        programs_run.push_back(argv);
        if (while_running) while_running(argv);
        return program_outcome;
    }
};

}  // namespace nimbra::platform
