# Cross build for 64-bit Windows with Debian's MinGW-w64 (posix threads):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The programs link the C++ runtime, libgcc and winpthread statically, so the
# only DLLs they need beside Windows' own are the client library's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QUELMARDOSTINE_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "MinGW-w64 target triplet")
set(CMAKE_C_COMPILER ${QUELMARDOSTINE_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUELMARDOSTINE_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QUELMARDOSTINE_MINGW_PREFIX}-windres)
set(CMAKE_AR ${QUELMARDOSTINE_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${QUELMARDOSTINE_MINGW_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${QUELMARDOSTINE_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(QUELMARDOSTINE_MINGW_ROOT /usr/${QUELMARDOSTINE_MINGW_PREFIX}
    CACHE PATH "The MinGW-w64 headers and libraries (Debian's place by default)")
set(CMAKE_FIND_ROOT_PATH ${QUELMARDOSTINE_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest supported version; the headers then offer its API.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00)
# -static takes the static archives of libstdc++, libgcc and winpthread;
# Windows' own DLLs and the client library are still reached through their
# import libraries, so they stay DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
