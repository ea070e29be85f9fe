# Every dependency comes from Debian's packages (script/bootstrap installs them).

find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
find_package(Threads REQUIRED)
# Internationalised host names in URLs (common/url_host.cpp); built for
# Windows from Debian's source by script/windows/setup.
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
# Windows has WinHTTP in their place (update/http_client_winhttp.cpp, and
# the tests' own servers).
if(NOT NIMBRA_PLATFORM STREQUAL "win32")
  # Debian ships cpp-httplib compiled; its flags (TLS, zlib, brotli) must match the library's.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(CURL REQUIRED)
endif()

if(NIMBRA_PLATFORM STREQUAL "gtk")
  pkg_check_modules(GOBJECT REQUIRED IMPORTED_TARGET gobject-2.0)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  # The shell's web-process extension builds against the engine's other API.
  pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
  pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  find_program(BROTLI_PROGRAM brotli REQUIRED)
endif()

if(NIMBRA_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

if(NIMBRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/build_settings.hpp.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.hpp @ONLY)
