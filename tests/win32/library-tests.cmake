# The image library's tests in a Windows build (included by
# tests/CMakeLists.txt).  A test program belongs here when every header it
# includes in quotes is the library's or testing.h, and it does not run the
# built korvel (KORVEL_BINARY): the application's tests need the desktop
# platform layer, and run elsewhere.  A test that includes POSIX headers
# (unistd.h, sys/...) is left out unless it says what it does on Windows
# (an _WIN32 branch).
#
# GoogleTest is built from source inside the build, with the same compiler:
# KORVEL_GTEST_SOURCE is Debian's copy (package googletest) by default.  A
# native build finds an installed GoogleTest first.
set(KORVEL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for a Windows build")

if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest QUIET)
endif()
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS ${KORVEL_GTEST_SOURCE}/CMakeLists.txt)
    message(STATUS "GoogleTest not found (KORVEL_GTEST_SOURCE=${KORVEL_GTEST_SOURCE}): tests are not built")
    return()
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${KORVEL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Our gtest/internal/custom/gtest-port.h ahead of GoogleTest's stub.
  target_include_directories(gtest BEFORE PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/win32/gtest-port)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

set(KORVEL_SHARED_DIR "${PROJECT_SOURCE_DIR}/../shared" CACHE PATH "Folder of the shared corpus")

add_library(korvel_testing STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testing.cpp)
target_include_directories(korvel_testing PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(korvel_testing PUBLIC images GTest::gtest PRIVATE korvel_warnings)
target_compile_definitions(korvel_testing PUBLIC
  KORVEL_SHARED_DIR="${KORVEL_SHARED_DIR}"
  KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")

include(${CMAKE_CURRENT_SOURCE_DIR}/library-only.cmake)
file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
set(KORVEL_LIBRARY_TESTS "")
foreach(src IN LISTS test_sources)
  get_filename_component(name ${src} NAME_WE)
  korvel_includes_library_only(${src} library_only)
  file(STRINGS ${src} runs_korvel REGEX "KORVEL_BINARY|korvel_run")
  file(STRINGS ${src} posix_headers REGEX "^#include <(unistd|dirent|fcntl|termios|poll|pwd|spawn|sys/[a-z_]+)\\.h>")
  file(STRINGS ${src} windows_aware REGEX "_WIN32")
  if(runs_korvel)
    set(library_only FALSE)
  elseif(posix_headers AND NOT windows_aware)
    message(STATUS "${name}: POSIX headers and no _WIN32 branch: not built for Windows")
    set(library_only FALSE)
  endif()
  if(NOT library_only)
    continue()
  endif()
  add_executable(${name} ${src})
  target_link_libraries(${name} PRIVATE korvel_testing GTest::gtest_main korvel_warnings)
  # One CTest test per program: every start of a program costs a Wine start.
  add_test(NAME ${name} COMMAND ${name})
  list(APPEND KORVEL_LIBRARY_TESTS ${name})
endforeach()
message(STATUS "Windows test programs: ${KORVEL_LIBRARY_TESTS}")
