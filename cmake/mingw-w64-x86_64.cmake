# Toolchain for a Windows x86-64 build with Debian's MinGW-w64 cross compiler (POSIX threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELSTRAND_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELSTRAND_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELSTRAND_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELSTRAND_MINGW_PREFIX}-windres)

# Libraries and headers come from the MinGW tree only; the build's own programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VELSTRAND_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests and other built programs run under Wine.
find_program(VELSTRAND_WINE NAMES wine64 wine)
if(VELSTRAND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELSTRAND_WINE})
endif()
