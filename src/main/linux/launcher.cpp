// The nimbra executable. It links no GUI library, so a start while Nimbra
// already runs is over in a few milliseconds: the check hands over to the
// running instance and the process ends with status 0. Any other start loads
// the program (GTK, the web engine and all of Nimbra) and runs it, keeping
// the instance lock it took. A start that can neither take the lock nor hand
// over ends with status 1.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "build_settings.hpp"
#include "main/linux/launch.hpp"
#include "platform/linux/single_instance.hpp"

namespace {

namespace fs = std::filesystem;

// Beside the executable, wherever it was installed or built.
fs::path program_module() {
    std::error_code ec;
    const auto executable = fs::read_symlink("/proc/self/exe", ec);
    const auto folder = ec ? fs::path(".") : executable.parent_path();
    return folder / nimbra::main_linux::program_module_file;
}

}  // namespace

int main() {
    using namespace nimbra;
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
