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
set(NIMBRA_INSTALLER_KIND "nsis" CACHE STRING
    "Installer kind recorded in the executable (deb, rpm, appimage, msi, nsis, app or empty)")
option(NIMBRA_ALLOW_INSECURE_TRANSPORT "Allow update endpoints without https (development only)" OFF)

set(NIMBRA_PLATFORM "gtk" CACHE STRING "Window-shell backend: gtk, win32 or none")
set_property(CACHE NIMBRA_PLATFORM PROPERTY STRINGS gtk win32 none)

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
