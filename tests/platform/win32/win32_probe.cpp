// The Win32 services seen from a program of their own, for the tests:
//   win32_probe facts [arguments...]
//     prints "executable=", "working=", "temp=" and one "argument=" line per
//     argument, as Win32Process answers them;
//   win32_probe env NAME
//     prints the variable's value, or "(unset)";
//   win32_probe instance IDENTIFIER WAIT_MS [arguments...]
//     a program start reduced to the single instance: a second start hands
//     over and exits 0; one that gets no answer exits 4; a full instance
//     prints "full instance", then "second start|<working folder>|<arguments>"
//     for each later start, until its standard input closes, and exits 3.
#include <chrono>
#include <iostream>
#include <string>

#include "platform/win32/instance_guard.hpp"
#include "platform/win32/single_instance.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"

using namespace nimbra::platform;
using namespace nimbra::platform::win32;

namespace {

int facts(Win32Process& process) {
    std::cout << "executable=" << path_to_utf8(process.executable_path().value_or("")) << "\n";
    std::cout << "working=" << path_to_utf8(process.working_folder().value_or("")) << "\n";
    std::cout << "temp=" << path_to_utf8(process.temp_folder()) << "\n";
    const auto arguments = process.arguments();
    for (std::size_t i = 1; i < arguments.size(); ++i) std::cout << "argument=" << arguments[i] << "\n";
    std::cout << std::flush;
    return 0;
}

int instance(const std::string& identifier, int wait_ms) {
    auto check = check_instance(identifier, std::chrono::milliseconds(wait_ms));
    switch (check.outcome) {
        case InstanceCheck::Outcome::handed_over: return 0;
        case InstanceCheck::Outcome::starting_elsewhere: return 4;
        case InstanceCheck::Outcome::no_lock: return 5;
        case InstanceCheck::Outcome::first: break;
    }
    Win32InstanceGuard guard(identifier, std::move(check.lock));
    const auto served = guard.serve([](const SecondStart& start) {
        std::string line = "second start|" + start.working_directory;
        for (const auto& argument : start.arguments) line += "|" + argument;
        std::cout << line << std::endl;
    });
    if (!served) {
        std::cout << "cannot serve: " << served.error().describe() << std::endl;
        return 6;
    }
    std::cout << "full instance" << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 3;
}

}  // namespace

int main() {
    Win32Process process;
    const auto arguments = process.arguments();
    if (arguments.empty()) return 2;
    if (arguments[0] == "facts") return facts(process);
    if (arguments[0] == "env" && arguments.size() == 2) {
        std::cout << process.environment(arguments[1]).value_or("(unset)") << std::endl;
        return 0;
    }
    if (arguments[0] == "instance" && arguments.size() >= 3) return instance(arguments[1], std::stoi(arguments[2]));
    return 2;
}
