#pragma once
// What every window shell owes the portable core (platform/shell.hpp), as one
// suite that each implementation instantiates: the recording double in the
// unit tests, the GTK shell on a display of its own. Every case runs inside
// the shell's event loop, once from the main thread and once from a worker
// thread, since the contract answers differently on each.
//
// Only what both must agree on is here. A real window's window-manager state
// (maximised, minimised, focused) arrives later from the window manager, and
// the address a real window reports is that of the document it committed
// once its web process has loaded it; those are checked per implementation:
// the double's own tests, and for GTK the end-to-end tests under openbox.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell.hpp"

namespace nimbra::platform::contract {

enum class Caller { main_thread, worker_thread };

// One implementation under test. Each test executable instantiates the
// suite for its own, in this namespace:
//   INSTANTIATE_TEST_SUITE_P(Name, ShellContract, ValuesIn(contract_cases(...)), contract_case_name);
struct ShellUnderTest {
    // Called on the thread that then runs the loop: it becomes the main thread.
    std::function<std::unique_ptr<Shell>()> make;
    // After run() has returned: lets the implementation finish the work it
    // deferred to later turns of its loop, before the shell goes.
    std::function<void()> after_run;
};

struct ContractCase {
    ShellUnderTest shell;
    Caller caller = Caller::main_thread;
};

// The implementation from each caller.
[[nodiscard]] std::vector<ContractCase> contract_cases(const ShellUnderTest& shell);
// "MainThread" or "WorkerThread".
[[nodiscard]] std::string contract_case_name(const ::testing::TestParamInfo<ContractCase>& info);

class ShellContract : public ::testing::TestWithParam<ContractCase> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `act` in the event loop from the case's caller, then asks for the
    // exit with `code` from there, and expects run() to answer it.
    void run_in_loop(const std::function<void()>& act, int code = 0);
    [[nodiscard]] static bool from_main_thread() { return GetParam().caller == Caller::main_thread; }
    // A window with a page that needs no network.
    Result<void> create(const std::string& label);
    // The labels of the close requests the loop raised, in order.
    [[nodiscard]] std::vector<std::string> close_requests() const;

    std::unique_ptr<Shell> shell;
    std::thread::id main_thread;  // the test's thread makes the shell and runs its loop

private:
    mutable std::mutex close_requests_mutex_;
    std::vector<std::string> close_requests_;
};

}  // namespace nimbra::platform::contract
