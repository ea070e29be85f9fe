# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 GCC, and runs what
# it builds (tests, gtest discovery) under Wine.
#
#   cmake -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake ...
#
# script/windows/setup installs the compilers and builds the libraries this
# file points at; script/windows/wine-run gives ctest a Wine prefix to run in.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(NIMBRA_MINGW_HOST x86_64-w64-mingw32)

# The posix thread model, named outright: the win32 one (the plain names can
# point at either through update-alternatives) has no std::thread, std::mutex
# nor std::condition_variable, and we use all three.
set(CMAKE_C_COMPILER ${NIMBRA_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NIMBRA_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${NIMBRA_MINGW_HOST}-windres)

# Our libraries built for Windows (zlib, libsodium, libzip, GoogleTest and a
# copy of nlohmann-json's headers). The toolchain file is read again for every
# try_compile, so the folder is found from this file's place, not from a
# cache variable; NIMBRA_WINDOWS_DEPS in the environment moves it.
if(DEFINED ENV{NIMBRA_WINDOWS_DEPS})
  get_filename_component(NIMBRA_WINDOWS_DEPS "$ENV{NIMBRA_WINDOWS_DEPS}" ABSOLUTE)
else()
  get_filename_component(NIMBRA_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps" ABSOLUTE)
endif()
set(NIMBRA_WINDOWS_PREFIX "${NIMBRA_WINDOWS_DEPS}/prefix")

# Headers, libraries and packages come from the MinGW sysroot and our prefix
# only. Never from /usr: Linux's headers (/usr/include) and libraries there
# would be picked up silently and fail late, or worse, not fail.
set(CMAKE_FIND_ROOT_PATH /usr/${NIMBRA_MINGW_HOST} "${NIMBRA_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${NIMBRA_WINDOWS_PREFIX}")

# pkg-config (pkg_check_modules) reads our prefix's .pc files alone, never
# Linux's. Those files describe the static libraries in full: their Cflags
# carry SODIUM_STATIC / ZIP_STATIC and libzip requires zlib outright.
set(ENV{PKG_CONFIG_LIBDIR} "${NIMBRA_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The C++ runtime is linked statically (libgcc, libstdc++ and winpthreads), so
# that an executable needs no MinGW DLL beside it: nothing to ship, and no
# other program's libstdc++-6.dll found first on the DLL search path.
#
# GCC 12 makes std::type_info::operator== an inline constexpr function in
# C++23; MinGW's static libstdc++ still holds its own out-of-line copy
# (tinfo.o), and whichever object uses typeid (GoogleTest does, so does
# std::function::target) pulls both in: "multiple definition of
# std::type_info::operator==". The two copies are the same function (both
# compare the mangled names), so letting the linker keep the first is sound.
# The flag goes on executables and DLLs alike, since the program itself may
# compare type_info too; the duplicate-symbol check it turns off is still
# made by the Linux builds, which link the same sources.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--allow-multiple-definition")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# Run Windows executables with Wine's 64-bit loader, through
# script/windows/wine-exec: inside script/windows/wine-run (which sets
# WINEPREFIX, DISPLAY and a running wineserver around ctest) it is wine64
# itself; outside it, it starts such a harness for the one program.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../../script/windows/wine-exec"
                       ABSOLUTE)

# gtest_discover_tests lists each test executable's cases: at ctest time, in
# the Wine harness, and not as a build step that would need Wine while
# compiling.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
