# Cross-compiles korvel for 64-bit Windows with MinGW-w64 (on Debian:
# g++-mingw-w64-x86-64-win32 and binutils-mingw-w64-x86-64):
#
#   cmake -S . -B build-mingw -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#   cmake --build build-mingw --target korvel      # build-mingw/app/korvel.exe
#
# Every program is linked statically (no MinGW DLLs to ship beside it).
# When Wine is installed, CTest runs the test programs through it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KORVEL_MINGW_PREFIX x86_64-w64-mingw32 CACHE STRING "Prefix of the MinGW-w64 tools")
set(CMAKE_C_COMPILER ${KORVEL_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${KORVEL_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${KORVEL_MINGW_PREFIX}-windres)

# Look for headers and libraries in the target's tree only, for programs
# on the host only.
set(CMAKE_FIND_ROOT_PATH /usr/${KORVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

find_program(KORVEL_WINE NAMES wine wine64)
if(KORVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KORVEL_WINE})
endif()
