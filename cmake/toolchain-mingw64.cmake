# Cross build for 64-bit Windows with Debian's mingw-w64. The posix thread
# model is required: the default win32 one has no std::thread or std::mutex.
# Programs built here run on this machine under wine, through the emulator
# wrapper below, so CTest runs the Windows tests as it runs the native ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quorvel_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quorvel_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quorvel_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${quorvel_mingw_triple}-windres)

# Headers and libraries come from the mingw sysroot only, never from the
# host's /usr/include or /usr/lib; programs (the compilers) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${quorvel_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The wine prefix lives inside the build folder, so a build never touches the
# user's own ~/.wine and removing the build folder removes the prefix.
if(NOT QUORVEL_WINE_PREFIX)
  set(QUORVEL_WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
endif()
set(QUORVEL_WINE_PREFIX "${QUORVEL_WINE_PREFIX}" CACHE PATH "Wine prefix the Windows tests run in")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${QUORVEL_WINE_PREFIX}")
