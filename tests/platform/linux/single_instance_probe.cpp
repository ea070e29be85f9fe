// A program start reduced to the single instance, for the tests:
//   single_instance_probe <identifier> [arguments...]
// A second start hands over and exits 0; one that can neither take the lock
// nor hand over prints "no instance|<error>" and exits 4. A full instance prints
// "full instance", then serves second starts (printing "second start|<cwd>|
// <arguments>" for each) until its standard input closes, and exits 3. With
// PROBE_LISTEN_AFTER_MS in its environment it prints "locked" once it holds
// the lock and waits that long before it listens, as a program still loading.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <string>

#include "platform/linux/instance_guard.hpp"

using namespace nimbra::platform::linux_desktop;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string identifier = argv[1];
    auto check = check_instance(identifier);
    if (!check) {
        std::cout << "no instance|" << check.error().message << std::endl;
        return 4;
    }
    if (check->handed_over) return 0;
    if (const char* delay = std::getenv("PROBE_LISTEN_AFTER_MS")) {
        std::cout << "locked" << std::endl;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }

    LinuxInstanceGuard guard(check->socket_path, std::move(check->lock));
    // Said before listening, so that it comes before any second start's line.
    std::cout << "full instance" << std::endl;
    (void)guard.serve([](const SecondStart& start) {
        std::string line = "second start|" + start.working_directory;
        for (const auto& argument : start.arguments) line += "|" + argument;
        std::cout << line << std::endl;
    });
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 3;
}
