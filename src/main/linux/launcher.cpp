// The nimbra executable. It links no GUI library, so a start while Nimbra
// already runs is over in a few milliseconds: the check hands over to the
// running instance and the process ends with status 0. Any other start loads
// the program (GTK, the web engine and all of Nimbra) and runs it, keeping
// the instance lock it took. A start that can neither take the lock nor hand
// over ends with status 1. "--version" and "--help" are answered before any
// of that.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <span>
#include <system_error>

#include "build_settings.hpp"
#include "main/linux/command_line.hpp"
#include "main/linux/launch.hpp"
#include "platform/linux/single_instance.hpp"

namespace {

namespace fs = std::filesystem;

// Found from the executable's own folder, so that an installed tree can be
// moved as a whole: in the library folder of an installed tree, or beside
// the executable in a build folder.
fs::path program_module() {
    std::error_code ec;
    const auto executable = fs::read_symlink("/proc/self/exe", ec);
    const auto folder = ec ? fs::path(".") : executable.parent_path();
    const auto installed = folder / NIMBRA_MODULE_FOLDER_FROM_LAUNCHER / nimbra::main_linux::program_module_file;
    if (fs::exists(installed, ec)) return installed;
    return folder / nimbra::main_linux::program_module_file;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace nimbra;
    switch (main_linux::launcher_action(std::span<char* const>(argv, static_cast<std::size_t>(argc)))) {
        case main_linux::LauncherAction::print_version:
            std::fputs(main_linux::version_text().c_str(), stdout);
            return 0;
        case main_linux::LauncherAction::print_help: std::fputs(main_linux::help_text().c_str(), stdout); return 0;
        case main_linux::LauncherAction::run: break;
    }
    // Only the start that holds the lock may run: anything else would let
    // two instances overwrite each other's page data.
    const auto check = platform::linux_desktop::check_instance(build::identifier);
    if (!check) {
        std::fprintf(stderr, "nimbra: %s\n", check.error().describe().c_str());
        return 1;
    }
    if (check->handed_over) return 0;

    const auto module_path = program_module();
    void* module = dlopen(module_path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "nimbra: cannot load the program: %s\n", dlerror());
        return 1;
    }
    const auto entry = reinterpret_cast<NimbraProgramEntry>(dlsym(module, main_linux::program_entry_symbol));
    if (entry == nullptr) {
        std::fprintf(stderr, "nimbra: %s has no entry %s\n", module_path.c_str(), main_linux::program_entry_symbol);
        return 1;
    }
    const NimbraLaunch launch{check->lock->release(), check->socket_path.c_str()};
    return entry(&launch);
}
