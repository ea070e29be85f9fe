// A program start reduced to the single-instance service, for the tests:
//   single_instance_probe <identifier> [arguments...]
// A second start exits 0 inside the service. A full instance prints
// "full instance", then serves second starts (printing "second start|<cwd>|
// <arguments>" for each) until its standard input closes, and exits 3.
#include <cstdio>
#include <iostream>
#include <string>

#include "bridge/window_commands.hpp"
#include "platform/linux/single_instance_service.hpp"
#include "platform/recording/recording_shell.hpp"

using namespace nimbra;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    auto shell = std::make_shared<platform::RecordingShell>();
    auto config = std::make_shared<app::Config>();
    config->identifier = argv[1];
    const AppHandle app(shell, config);
    shell->add_window("main", "https://app.brightmoor.net/task");

    const auto service = platform::linux_desktop::single_instance_service(
        [](const AppHandle& handle, const platform::linux_desktop::SecondStart& start) {
            bridge::show_main_window(handle);
            std::string line = "second start|" + start.working_directory;
            for (const auto& argument : start.arguments) line += "|" + argument;
            std::cout << line << std::endl;
        });
    if (!service(app)) return 4;
    std::cout << "full instance" << std::endl;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 3;
}
