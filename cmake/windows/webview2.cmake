# The WebView2 SDK, as script/windows/setup restores it from NuGet into
# build/windows-deps/nuget. include() this after project() in a build that
# uses cmake/toolchains/mingw-w64-x86_64.cmake. It sets:
#   NIMBRA_WEBVIEW2_FOUND       TRUE when the SDK is there
#   NIMBRA_WEBVIEW2_LOADER_DLL  the x64 WebView2Loader.dll, to put beside the
#                               executables that load it
# and the INTERFACE target Nimbra::WebView2: the SDK's headers and the x64
# import library of the loader. That library is MSVC's, which GNU ld reads as
# it is; an executable linked with it needs WebView2Loader.dll beside it.
#
# A missing SDK is not an error here: the toolchain and everything but the
# WebView2 code build without it, and each user decides what to leave out.

set(NIMBRA_WEBVIEW2_FOUND FALSE)
set(NIMBRA_WEBVIEW2_LOADER_DLL "")

if(NOT DEFINED NIMBRA_WINDOWS_DEPS)
  message(FATAL_ERROR "webview2.cmake: configure with cmake/toolchains/mingw-w64-x86_64.cmake")
endif()

# setup writes the SDK's build/native folder into this file, so that the
# version is chosen in one place (script/windows/setup).
set(_nimbra_webview2_native "")
if(EXISTS "${NIMBRA_WINDOWS_DEPS}/webview2-sdk")
  file(STRINGS "${NIMBRA_WINDOWS_DEPS}/webview2-sdk" _nimbra_webview2_native LIMIT_COUNT 1)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NIMBRA_WINDOWS_DEPS}/webview2-sdk")

if(_nimbra_webview2_native AND EXISTS "${_nimbra_webview2_native}/include/WebView2.h"
   AND EXISTS "${_nimbra_webview2_native}/x64/WebView2Loader.dll"
   AND EXISTS "${_nimbra_webview2_native}/x64/WebView2Loader.dll.lib")
  set(NIMBRA_WEBVIEW2_FOUND TRUE)
  set(NIMBRA_WEBVIEW2_LOADER_DLL "${_nimbra_webview2_native}/x64/WebView2Loader.dll")
  if(NOT TARGET Nimbra::WebView2)
    add_library(Nimbra::WebView2 INTERFACE IMPORTED)
    # Imported include folders are system ones: the MIDL-made header's MSVC
    # pragmas stay out of our warnings.
    set_target_properties(Nimbra::WebView2 PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES
        "${_nimbra_webview2_native}/include;${CMAKE_CURRENT_LIST_DIR}/webview2-compat"
      INTERFACE_LINK_LIBRARIES "${_nimbra_webview2_native}/x64/WebView2Loader.dll.lib")
  endif()
  message(STATUS "WebView2 SDK: ${_nimbra_webview2_native}")
else()
  message(STATUS "WebView2 SDK: not found (script/windows/setup restores it from NuGet)")
endif()
unset(_nimbra_webview2_native)
