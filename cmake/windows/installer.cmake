# nimbra_windows_installer(<target> PROGRAM_TARGET <exe target> VERSION <x.y.z>
#                          OUTPUT <file> [WAIT_MS <ms>] [ALL])
# Builds Nimbra's NSIS installer (packaging/windows/nimbra.nsi) with Debian's
# makensis, around the executable of <exe target> and the WebView2 loader
# beside it; warnings of makensis are errors. WAIT_MS: how long an unattended
# install waits for a running Nimbra (30 s when not given; tests shorten it). include() this after
# cmake/windows/webview2.cmake found the SDK.
find_program(NIMBRA_MAKENSIS makensis REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/signing.cmake)

function(nimbra_windows_installer target)
  cmake_parse_arguments(ARG "ALL" "PROGRAM_TARGET;VERSION;OUTPUT;WAIT_MS" "" ${ARGN})
  set(wait)
  if(ARG_WAIT_MS)
    set(wait -DNIMBRA_WAIT_MS=${ARG_WAIT_MS})
  endif()
  if(NOT NIMBRA_WEBVIEW2_LOADER_DLL)
    message(FATAL_ERROR "nimbra_windows_installer: the WebView2 loader is not known (include webview2.cmake)")
  endif()
  set(script ${PROJECT_SOURCE_DIR}/packaging/windows/nimbra.nsi)
  # Signing (signing.cmake): makensis signs the uninstaller it packs and
  # the installer it wrote, through the signing script.
  set(sign)
  if(NIMBRA_SIGN_PKCS12)
    set(sign -DNIMBRA_SIGN_COMMAND=${NIMBRA_SIGN_SCRIPT})
  endif()
  add_custom_command(
    OUTPUT ${ARG_OUTPUT}
    COMMAND ${nimbra_sign_environment} ${NIMBRA_MAKENSIS} -V2 -WX -NOCD
            -DNIMBRA_PROGRAM=$<TARGET_FILE:${ARG_PROGRAM_TARGET}>
            -DNIMBRA_LOADER=${NIMBRA_WEBVIEW2_LOADER_DLL}
            -DNIMBRA_VERSION=${ARG_VERSION}
            -DNIMBRA_OUTPUT=${ARG_OUTPUT}
            ${wait} ${sign}
            ${script}
    DEPENDS ${ARG_PROGRAM_TARGET} ${script} ${NIMBRA_WEBVIEW2_LOADER_DLL}
    COMMENT "Building the NSIS installer ${ARG_OUTPUT}"
    VERBATIM)
  set(all)
  if(ARG_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS ${ARG_OUTPUT})
endfunction()
