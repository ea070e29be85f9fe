#pragma once
// The contract between the `nimbra` executable and the program it loads.
//
// The executable is a launcher that links no GUI library: it makes the
// single-instance check, so that a second start hands over and ends in a few
// milliseconds instead of first waiting for the dynamic loader to bring in
// GTK and the web engine. Only a start that goes on loads the program, the
// module "nimbra-program.so" (in the library folder once installed, beside
// the executable in a build folder), and calls its entry.

extern "C" {

struct NimbraLaunch {
    // The instance lock that the launcher took, now owned by the program.
    int instance_lock_fd;
    // Where the program listens for later starts, beside the lock.
    const char* instance_socket_path;
};

// Runs the program to its end and answers the process's exit status.
using NimbraProgramEntry = int (*)(const NimbraLaunch* launch);
}

namespace nimbra::main_linux {

inline constexpr const char* program_module_file = "nimbra-program.so";
inline constexpr const char* program_entry_symbol = "nimbra_program_main";

}  // namespace nimbra::main_linux
