# Build-time settings. There is no run-time configuration: these values are
# written into the program (src/build_settings.hpp.in).

# The application identifier is fixed: it names per-user folders and files.
set(NIMBRA_IDENTIFIER "net.brightmoor.task")

set(NIMBRA_SERVICE_ORIGIN "https://app.brightmoor.net" CACHE STRING
    "Origin of the maker's web service: scheme and host, no trailing slash")
set(NIMBRA_UPDATER_ENDPOINTS "${NIMBRA_SERVICE_ORIGIN}/updater/latest.json" CACHE STRING
    "Update endpoints, tried in order (a CMake list)")
# The maker's update-signing key (minisign). The secret key never enters the
# repository; a test or demo build passes its own public key here.
set(NIMBRA_UPDATER_PUBKEY
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgN0RGQzY2MkY5NDBERURBClJXVGEza0Q1WXNiZkI4cSt1TFZhL20wazMzeERCcHQwVTVYazBIT2IwY2RyNllXQ2NWQ214V3U4Cg=="
    CACHE STRING "Updater public key: Base64 of the whole minisign public-key file")
# How this copy reaches users, which decides the update packages it asks for
# and how it installs them. A Windows build ships as an NSIS installer; the
# Debian package build (the deb preset) records "deb"; a copy built from
# source records none, and its updater does not install.
if(WIN32)
  set(_installer_kind_default "nsis")
else()
  set(_installer_kind_default "")
endif()
set(NIMBRA_INSTALLER_KIND "${_installer_kind_default}" CACHE STRING
    "Installer kind recorded in the executable (deb, rpm, appimage, msi, nsis, app or empty)")
# A Debian package installs itself with the system's package tool, elevated
# through polkit when Nimbra does not run as root. Absolute paths: what runs
# as root is never looked up on a PATH; a test build may point them elsewhere.
set(NIMBRA_UPDATE_ELEVATOR "/usr/bin/pkexec" CACHE STRING "Program that runs the package tool as root (polkit)")
set(NIMBRA_UPDATE_PACKAGE_TOOL "/usr/bin/apt-get" CACHE STRING
    "Program that installs a .deb file with its dependencies")
# What a Debian package update must be before it reaches the package tool:
# Nimbra's own package, for this build's architecture (or "all"). The
# package's name and architecture are these (script/package reads them).
set(NIMBRA_DEB_PACKAGE "nimbra" CACHE INTERNAL "Name of Nimbra's Debian package")
if(NOT DEFINED CACHE{NIMBRA_DEB_ARCHITECTURE})
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE _deb_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _dpkg_failed)
  if(_dpkg_failed OR _deb_architecture STREQUAL "")
    set(_deb_architecture "amd64")
  endif()
endif()
set(NIMBRA_DEB_ARCHITECTURE "${_deb_architecture}" CACHE STRING
    "Debian architecture of the package and of the updates it takes (dpkg --print-architecture)")
# The launcher the Debian package installs, which an updated copy restarts into.
set(NIMBRA_INSTALLED_LAUNCHER "${CMAKE_INSTALL_FULL_BINDIR}/nimbra")
option(NIMBRA_ALLOW_INSECURE_TRANSPORT "Allow update endpoints without https (development only)" OFF)
# The maker's apt repository, which the Debian package adds as an apt source
# (/etc/apt/sources.list.d/nimbra.sources) signed by the maker's OpenPGP key
# (installed as /usr/share/keyrings/nimbra-archive-keyring.gpg). A build
# without both adds none. Only script/package reads them.
set(NIMBRA_APT_REPOSITORY "" CACHE STRING "Address of the maker's apt repository, such as <origin>/apt (empty: none)")
set(NIMBRA_APT_KEYRING "" CACHE FILEPATH
    "The maker's public OpenPGP key that signs the apt repository, a file (binary or ASCII-armoured)")
if((NIMBRA_APT_REPOSITORY STREQUAL "") OR (NIMBRA_APT_KEYRING STREQUAL ""))
  if(NOT ((NIMBRA_APT_REPOSITORY STREQUAL "") AND (NIMBRA_APT_KEYRING STREQUAL "")))
    message(FATAL_ERROR "NIMBRA_APT_REPOSITORY and NIMBRA_APT_KEYRING go together: set both, or neither.")
  endif()
else()
  if(NOT NIMBRA_APT_REPOSITORY MATCHES "^https://[^ ]+$" AND
     NOT (NIMBRA_ALLOW_INSECURE_TRANSPORT AND NIMBRA_APT_REPOSITORY MATCHES "^http://[^ ]+$"))
    message(FATAL_ERROR "NIMBRA_APT_REPOSITORY=\"${NIMBRA_APT_REPOSITORY}\" is not an https address "
                        "(plain http only with NIMBRA_ALLOW_INSECURE_TRANSPORT).")
  endif()
  # Whether the key file is there is script/package's to check, when it
  # reads it: the file may go once the package is made.
  if(NOT IS_ABSOLUTE "${NIMBRA_APT_KEYRING}")
    message(FATAL_ERROR "NIMBRA_APT_KEYRING=\"${NIMBRA_APT_KEYRING}\" is not an absolute path.")
  endif()
endif()
# The largest update package the updater downloads, and the most its ZIP
# archive may unpack to: the package is held in memory whole.
set(NIMBRA_UPDATER_MAX_PACKAGE_BYTES "1073741824" CACHE STRING
    "Largest update package, in bytes (default 1 GiB)")
if(NOT NIMBRA_UPDATER_MAX_PACKAGE_BYTES MATCHES "^[1-9][0-9]*$" OR
   NIMBRA_UPDATER_MAX_PACKAGE_BYTES GREATER 1099511627776)
  message(FATAL_ERROR "NIMBRA_UPDATER_MAX_PACKAGE_BYTES=\"${NIMBRA_UPDATER_MAX_PACKAGE_BYTES}\" is not a "
                      "number of bytes from 1 to 1099511627776 (1 TiB).")
endif()

# The window-shell backend, by name: a folder under src/platform that builds
# one (it has its own CMakeLists.txt), or "none" for the portable core and
# its tests alone. A name without such a folder stops the configure here
# rather than as a missing target or header halfway through the build; a
# backend becomes selectable once its folder exists.
set(NIMBRA_PLATFORM "gtk" CACHE STRING "Window-shell backend: a folder under src/platform, or none")
# Folders under src/platform that hold parts of a platform other than its
# window shell; the backend folder brings them in itself.
set(_not_backends linux)
file(GLOB _platform_folders LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR}/src/platform
     ${PROJECT_SOURCE_DIR}/src/platform/*/CMakeLists.txt)
set(_backends none)
foreach(_file IN LISTS _platform_folders)
  get_filename_component(_folder "${_file}" DIRECTORY)
  if(NOT _folder IN_LIST _not_backends)
    list(APPEND _backends "${_folder}")
  endif()
endforeach()
list(SORT _backends)
set_property(CACHE NIMBRA_PLATFORM PROPERTY STRINGS ${_backends})
if(NOT NIMBRA_PLATFORM IN_LIST _backends)
  list(JOIN _backends ", " _names)
  message(FATAL_ERROR "NIMBRA_PLATFORM=\"${NIMBRA_PLATFORM}\" names no backend of this tree. "
                      "Backends: ${_names} (a backend is a folder under src/platform with its own "
                      "CMakeLists.txt).")
endif()

option(NIMBRA_BUILD_TESTS "Build the tests" ON)
option(NIMBRA_BUILD_BENCH "Build the programs the benchmarks run beside Nimbra" OFF)
option(NIMBRA_BUILD_FUZZERS "Build the libFuzzer targets (clang only)" OFF)
option(NIMBRA_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
option(NIMBRA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

# The updater section as the services' settings carry it: JSON, checked when
# the updater service is registered at start.
set(_section "{}")
set(_endpoints "[]")
set(_i 0)
foreach(_endpoint IN LISTS NIMBRA_UPDATER_ENDPOINTS)
  string(JSON _endpoints SET "${_endpoints}" ${_i} "\"${_endpoint}\"")
  math(EXPR _i "${_i} + 1")
endforeach()
string(JSON _section SET "${_section}" endpoints "${_endpoints}")
string(JSON _section SET "${_section}" pubkey "\"${NIMBRA_UPDATER_PUBKEY}\"")
if(NIMBRA_ALLOW_INSECURE_TRANSPORT)
  string(JSON _section SET "${_section}" dangerousInsecureTransportProtocol true)
endif()
string(REPLACE "\n" "" NIMBRA_UPDATER_SECTION "${_section}")
