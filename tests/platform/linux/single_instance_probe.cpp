// A program start reduced to the single instance, for the tests:
//   single_instance_probe <identifier> [arguments...]
// A second start hands over and exits 0. A full instance prints
// "full instance", then serves second starts (printing "second start|<cwd>|
// <arguments>" for each) until its standard input closes, and exits 3.
#include <iostream>
#include <string>

#include "platform/linux/instance_guard.hpp"

using namespace nimbra::platform::linux_desktop;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string identifier = argv[1];
    auto check = check_instance(identifier);
    if (check.handed_over) return 0;

    LinuxInstanceGuard guard(identifier, std::move(check.lock));
    (void)guard.serve([](const SecondStart& start) {
        std::string line = "second start|" + start.working_directory;
        for (const auto& argument : start.arguments) line += "|" + argument;
        std::cout << line << std::endl;
    });
    std::cout << "full instance" << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 3;
}
