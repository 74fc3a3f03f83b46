# The MySQL client library of the Windows programs: Debian's own source of it
# (scripts/client-source fetches and unpacks it into the build tree),
# cross-built once as an external project with its build and install folders
# keyed by the Debian source version, so later builds reuse it and a new
# source version is built beside the old one. Defines:
#   quelmardostine_client                the imported library (headers, import library)
#   QUELMARDOSTINE_CLIENT_VERSION        e.g. "MariaDB Connector/C 3.3.19 (Debian source ...)"
#   QUELMARDOSTINE_CLIENT_DLL            libmariadb.dll as built
#   QUELMARDOSTINE_CLIENT_LICENSE        its licence text (COPYING.LIB)
#   quelmardostine_client_beside(target) copies libmariadb.dll beside the programs in bin/
include(ExternalProject)

set(QUELMARDOSTINE_CLIENT_CACHE ${CMAKE_BINARY_DIR}/client-source
    CACHE PATH "Where Debian's source of the client library is fetched and unpacked")
execute_process(COMMAND ${PROJECT_SOURCE_DIR}/scripts/client-source ${QUELMARDOSTINE_CLIENT_CACHE}
                OUTPUT_VARIABLE client_source RESULT_VARIABLE client_status
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT client_status EQUAL 0)
  message(FATAL_ERROR "Debian's source of the client library could not be fetched "
                      "(scripts/client-source ${QUELMARDOSTINE_CLIENT_CACHE})")
endif()
file(STRINGS ${QUELMARDOSTINE_CLIENT_CACHE}/client-version QUELMARDOSTINE_CLIENT_VERSION LIMIT_COUNT 1)
file(STRINGS ${QUELMARDOSTINE_CLIENT_CACHE}/source-version client_source_version LIMIT_COUNT 1)
message(STATUS "Client library: ${QUELMARDOSTINE_CLIENT_VERSION}")

set(client_root ${CMAKE_BINARY_DIR}/client/${client_source_version})
set(client_install ${client_root}/install)
set(QUELMARDOSTINE_CLIENT_DLL ${client_install}/lib/mariadb/libmariadb.dll)
set(client_import_library ${client_install}/lib/mariadb/liblibmariadb.dll.a)
set(QUELMARDOSTINE_CLIENT_LICENSE ${client_source}/COPYING.LIB)

# The authentication plugins and the shared-memory connection static:
# otherwise each is a DLL of its own that the library loads from a plugin
# directory at run time, and libmariadb.dll alone would not do.
ExternalProject_Add(mariadb_client
  SOURCE_DIR ${client_source}
  PREFIX ${client_root}
  BINARY_DIR ${client_root}/build
  INSTALL_DIR ${client_install}
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND ""
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
    -DWITH_SSL=SCHANNEL
    -DWITH_UNIT_TESTS=OFF
    -DWITH_CURL=OFF
    -DWITH_EXTERNAL_ZLIB=OFF
    -DCLIENT_PLUGIN_DIALOG=STATIC
    -DCLIENT_PLUGIN_CLIENT_ED25519=STATIC
    -DCLIENT_PLUGIN_CACHING_SHA2_PASSWORD=STATIC
    -DCLIENT_PLUGIN_SHA256_PASSWORD=STATIC
    -DCLIENT_PLUGIN_MYSQL_CLEAR_PASSWORD=STATIC
    -DCLIENT_PLUGIN_AUTH_GSSAPI_CLIENT=OFF
    -DCLIENT_PLUGIN_PVIO_SHMEM=STATIC
  BUILD_BYPRODUCTS ${QUELMARDOSTINE_CLIENT_DLL} ${client_import_library}
  LOG_CONFIGURE ON
  LOG_BUILD ON
  LOG_INSTALL ON
  LOG_OUTPUT_ON_FAILURE ON)

# An imported target needs its include folder to exist when configured.
file(MAKE_DIRECTORY ${client_install}/include/mariadb)
add_library(quelmardostine_client SHARED IMPORTED GLOBAL)
set_target_properties(quelmardostine_client PROPERTIES
  IMPORTED_LOCATION ${QUELMARDOSTINE_CLIENT_DLL}
  IMPORTED_IMPLIB ${client_import_library}
  INTERFACE_INCLUDE_DIRECTORIES ${client_install}/include/mariadb)
add_dependencies(quelmardostine_client mariadb_client)

set(client_dll_beside ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/libmariadb.dll)
add_custom_command(OUTPUT ${client_dll_beside}
  COMMAND ${CMAKE_COMMAND} -E copy ${QUELMARDOSTINE_CLIENT_DLL} ${client_dll_beside}
  DEPENDS mariadb_client ${QUELMARDOSTINE_CLIENT_DLL})
add_custom_target(client_dll_beside ALL DEPENDS ${client_dll_beside})

# Links a program to the client library and puts libmariadb.dll beside it,
# where Windows looks for a program's DLLs first.
function(quelmardostine_client_beside target)
  target_link_libraries(${target} PRIVATE quelmardostine_client)
  add_dependencies(${target} client_dll_beside)
endfunction()
