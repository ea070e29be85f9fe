// The window-shell contract against the recording double. Its run() waits
// for the exit request here, as a real event loop does.
#include "platform/recording/recording_shell.hpp"
#include "platform/shell_contract.hpp"

namespace nimbra::platform::contract {
namespace {

ShellUnderTest recording_shell() {
    return {[]() -> std::unique_ptr<Shell> {
                auto shell = std::make_unique<RecordingShell>();
                shell->run_waits_for_exit = true;
                return shell;
            },
            [] {}};
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Recording, ShellContract, ::testing::ValuesIn(contract_cases(recording_shell())),
                         contract_case_name);

}  // namespace nimbra::platform::contract
