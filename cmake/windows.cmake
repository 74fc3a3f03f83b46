# The Windows build: configured with cmake/mingw-w64-x86_64.cmake, it
# cross-builds the Windows programs and their tests, which ctest runs under
# Wine (scripts/wine-run; scripts/test-windows prepares the prefix, the Wine
# server and the test server on 127.0.0.1).
enable_language(RC)

set(QUELMARDOSTINE_WINDOWS_PARTS common db config export CACHE STRING
    "The project's subdirectories built for Windows (a list: those that compile for it)")
set(QUELMARDOSTINE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix
    CACHE PATH "The Wine prefix the tests run in (created by scripts/test-windows)")

include(${PROJECT_SOURCE_DIR}/cmake/windows_client.cmake)
add_compile_definitions(QUELMARDOSTINE_CLIENT_VERSION="${QUELMARDOSTINE_CLIENT_VERSION}")

# Gives a Windows program a version resource with the project's version.
function(quelmardostine_version_resource target description)
  set(VERSION_NAME ${target})
  set(VERSION_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(QUELMARDOSTINE_TESTS STREQUAL "AUTO")
  if(EXISTS /usr/src/googletest/CMakeLists.txt)
    set(QUELMARDOSTINE_TESTS ON)
  else()
    set(QUELMARDOSTINE_TESTS OFF)
    message(STATUS "Tests not built: they need GoogleTest's sources (package googletest)")
  endif()
endif()
if(QUELMARDOSTINE_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with the programs' compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
  # Every test program runs under Wine through the launcher, which reports
  # its whole exit code. Tests are listed when ctest runs, when the prefix
  # and the Wine server are there, not at build time.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run
      --prefix ${QUELMARDOSTINE_WINE_PREFIX} --launcher ${CMAKE_BINARY_DIR}/bin/launcher.exe)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
  # Registers a GoogleTest program of the logic. The suite's server runs for
  # the whole ctest run (scripts/test-windows starts it on 127.0.0.1 and
  # passes its port in MYSQL_TCP_PORT), so the suites that use it (DB_SUITES,
  # as on Linux) wait for no fixture.
  function(quelmardostine_add_tests target)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
  endfunction()
  add_subdirectory(tests/windows)
endif()

foreach(part ${QUELMARDOSTINE_WINDOWS_PARTS})
  add_subdirectory(${part})
endforeach()
