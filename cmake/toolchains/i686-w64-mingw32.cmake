# Cross-compiles the 32-bit Windows DLL with Debian's MinGW-w64 (g++-mingw-w64-i686):
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/i686-w64-mingw32.cmake \
#         -DMORVELT_BUILD_TESTS=OFF -DMORVELT_BUILD_EXAMPLES=OFF
set(CMAKE_SYSTEM_NAME Windows)
# The compile options key the SSE2 double arithmetic on this name.
set(CMAKE_SYSTEM_PROCESSOR i686)

set(MORVELT_MINGW_PREFIX i686-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 cross tools")
# Empty: the toolchain's default thread model (win32 on Debian), which the
# DLL is built with. "posix": the variant with std::thread and std::mutex,
# which GoogleTest needs for the test binaries.
set(MORVELT_MINGW_THREADS "" CACHE STRING "MinGW-w64 thread model variant: empty or posix")
if(MORVELT_MINGW_THREADS)
  set(_morvelt_mingw_suffix -${MORVELT_MINGW_THREADS})
endif()
set(CMAKE_C_COMPILER ${MORVELT_MINGW_PREFIX}-gcc${_morvelt_mingw_suffix})
set(CMAKE_CXX_COMPILER ${MORVELT_MINGW_PREFIX}-g++${_morvelt_mingw_suffix})
set(CMAKE_RC_COMPILER ${MORVELT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MORVELT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
