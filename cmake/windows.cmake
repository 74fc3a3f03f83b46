# The Windows build: configured with cmake/mingw-w64-x86_64.cmake, it
# cross-builds the Windows programs and their tests, which ctest runs under
# Wine (scripts/wine-run; scripts/test-windows prepares the prefix, the Wine
# server and the test server on 127.0.0.1).
enable_language(RC)

# Every folder builds for Windows; the list names them in the order their
# targets are needed.
set(QUELMARDOSTINE_WINDOWS_PARTS common db config output diag export run)
set(QUELMARDOSTINE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix
    CACHE PATH "The Wine prefix the tests run in (created by scripts/test-windows)")
set(QUELMARDOSTINE_GTEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest's sources (Debian's package googletest)")

include(${PROJECT_SOURCE_DIR}/cmake/windows_client.cmake)
add_compile_definitions(QUELMARDOSTINE_CLIENT_VERSION="${QUELMARDOSTINE_CLIENT_VERSION}")
# The name the Linux build gives the client library, so a folder's
# CMakeLists.txt links it the same way on both.
add_library(PkgConfig::MARIADB ALIAS quelmardostine_client)

# Gives a Windows program a version resource with the project's version.
function(quelmardostine_version_resource target description)
  set(VERSION_NAME ${target})
  set(VERSION_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()

if(QUELMARDOSTINE_TESTS STREQUAL "AUTO")
  if(EXISTS ${QUELMARDOSTINE_GTEST_SOURCE}/CMakeLists.txt)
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
  add_subdirectory(${QUELMARDOSTINE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  include(GoogleTest)
  # Every test program runs under Wine through the launcher, which reports
  # its whole exit code. Tests are listed when ctest runs, when the prefix
  # and the Wine server are there, not at build time.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run
      --prefix ${QUELMARDOSTINE_WINE_PREFIX} --launcher ${CMAKE_BINARY_DIR}/bin/launcher.exe)
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

  # Registers a GoogleTest program as the Linux build's function of the same
  # name does. The suites after DB_SUITES and SERIAL_SUITES reach the suite's
  # server on 127.0.0.1 (scripts/test-windows starts it and passes its port
  # in MYSQL_TCP_PORT); those after SERIAL_SUITES run alone.
  function(quelmardostine_add_tests target)
    cmake_parse_arguments(ARG "" "" "DB_SUITES;SERIAL_SUITES" ${ARGN})
    if(NOT ARG_SERIAL_SUITES)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120)
      return()
    endif()
    list(TRANSFORM ARG_SERIAL_SUITES APPEND ".*")
    list(JOIN ARG_SERIAL_SUITES ":" serial_filter)
    gtest_discover_tests(${target} TEST_FILTER "${serial_filter}"
                         DISCOVERY_TIMEOUT 120 PROPERTIES RUN_SERIAL TRUE)
    gtest_discover_tests(${target} TEST_FILTER "-${serial_filter}" DISCOVERY_TIMEOUT 120)
  endfunction()
  add_subdirectory(tests/windows)
endif()

foreach(part ${QUELMARDOSTINE_WINDOWS_PARTS})
  add_subdirectory(${part})
endforeach()

# The zip's contents (scripts/package windows): the programs, libmariadb.dll
# beside them, and the client library's licence with where its source is.
# The client library is LGPL: it stays a DLL a user can replace.
foreach(program quelmardostine quelmardostine-credentials quelmardostine-check)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT programs)
  endif()
endforeach()
set(client_note ${CMAKE_BINARY_DIR}/libmariadb-source.txt)
string(CONCAT client_note_text
  "libmariadb.dll is ${QUELMARDOSTINE_CLIENT_VERSION}, built unchanged from the libmariadb/\r\n"
  "directory of that Debian source package (apt-get source mariadb), under the GNU Lesser\r\n"
  "General Public License in LICENSE-libmariadb.txt. It may be replaced by another build of\r\n"
  "the same library.\r\n")
file(WRITE ${client_note} "${client_note_text}")
install(FILES ${QUELMARDOSTINE_CLIENT_DLL} ${client_note} DESTINATION . COMPONENT client)
install(FILES ${QUELMARDOSTINE_CLIENT_LICENSE} DESTINATION . RENAME LICENSE-libmariadb.txt
        COMPONENT client)

# The zip's documents, with Windows line ends: README-windows.txt is the
# README's Windows section, so the two never say different things; the
# README itself and the programs' licence beside it.
function(quelmardostine_windows_text source destination)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${destination} "${text}")
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
string(FIND "${readme}" "\n## Windows\n" section_start)
if(section_start LESS 0)
  message(FATAL_ERROR "README.md has no Windows section for README-windows.txt")
endif()
math(EXPR section_start "${section_start} + 1")
string(SUBSTRING "${readme}" ${section_start} -1 windows_section)
string(FIND "${windows_section}" "\n## " section_end)
if(section_end GREATER 0)
  string(SUBSTRING "${windows_section}" 0 ${section_end} windows_section)
endif()
set(doc_dir ${CMAKE_BINARY_DIR}/zip-documents)
file(WRITE ${doc_dir}/windows-section.md "# quelmardostine on Windows\n\nFrom README.md; the whole of it is beside this file.\n\n${windows_section}\n")
quelmardostine_windows_text(${doc_dir}/windows-section.md ${doc_dir}/README-windows.txt)
quelmardostine_windows_text(${PROJECT_SOURCE_DIR}/README.md ${doc_dir}/README.md)
quelmardostine_windows_text(${PROJECT_SOURCE_DIR}/packaging/copyright ${doc_dir}/LICENSE.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/copyright)
install(FILES ${doc_dir}/README-windows.txt ${doc_dir}/README.md ${doc_dir}/LICENSE.txt
        DESTINATION . COMPONENT documents)
