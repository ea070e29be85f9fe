# Authenticode signing of what the Windows build ships, as a build option:
# configure with NIMBRA_SIGN_PKCS12 (a PKCS#12 file: the code-signing
# certificate and its key; taken from the environment variable of the same
# name when not given) and nimbra.exe, the uninstaller and the installer are
# signed with Debian's osslsigncode (script/windows/sign). The password
# (NIMBRA_SIGN_PASSWORD) and the time-stamp server
# (NIMBRA_SIGN_TIMESTAMP_URL) are read from the environment when building,
# never kept in the cache nor written on a command line. Without a
# certificate nothing is signed and the build is as it was.

set(NIMBRA_SIGN_PKCS12 "$ENV{NIMBRA_SIGN_PKCS12}" CACHE FILEPATH
    "PKCS#12 file to sign the Windows executables with (empty: unsigned)")
set(NIMBRA_SIGN_SCRIPT ${PROJECT_SOURCE_DIR}/script/windows/sign)
set(nimbra_sign_environment)
if(NIMBRA_SIGN_PKCS12)
  if(NOT EXISTS "${NIMBRA_SIGN_PKCS12}")
    message(FATAL_ERROR "NIMBRA_SIGN_PKCS12: ${NIMBRA_SIGN_PKCS12} does not exist")
  endif()
  find_program(NIMBRA_OSSLSIGNCODE osslsigncode REQUIRED)
  message(VERBOSE "Windows signing: with ${NIMBRA_SIGN_PKCS12} (password from NIMBRA_SIGN_PASSWORD when building)")
  set(nimbra_sign_environment ${CMAKE_COMMAND} -E env NIMBRA_SIGN_PKCS12=${NIMBRA_SIGN_PKCS12})
endif()

# Signs `target`'s file after each link, when a certificate was given.
function(nimbra_sign_after_build target)
  if(NIMBRA_SIGN_PKCS12)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${nimbra_sign_environment} ${NIMBRA_SIGN_SCRIPT} $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()
