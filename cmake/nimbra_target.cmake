# nimbra_library(<name> SOURCES ... [DEPS ...]): one static library per
# subsystem folder, with the project's include root and warnings.

function(nimbra_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
  if(NIMBRA_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(nimbra_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(nimbra_${name} STATIC ${ARG_SOURCES})
  target_include_directories(nimbra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(nimbra_${name} PUBLIC ${ARG_DEPS})
  nimbra_warnings(nimbra_${name})
endfunction()

# nimbra_test(<subsystem> SOURCES ... DEPS ... [PROPERTIES ...]): one
# GoogleTest executable per subsystem, its cases registered with CTest, with
# further CTest properties for every case (a RESOURCE_LOCK, say).
function(nimbra_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  nimbra_warnings(${name}_tests)
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit ${ARG_PROPERTIES})
endfunction()
