# korvel.exe end to end (included by tests/CMakeLists.txt in a Windows
# build): e2e_test drives the built korvel.exe from outside; dropper.dll,
# loaded into korvel's process, makes its drops.  Labelled e2e: it needs a
# display, and scripts/windows-tests runs it under Xvfb.
if(NOT TARGET GTest::gtest_main OR NOT TARGET korvel)
  return()
endif()
add_library(korvel_dropper MODULE ${CMAKE_CURRENT_SOURCE_DIR}/win32/dropper.cpp)
set_target_properties(korvel_dropper PROPERTIES PREFIX "")
target_link_libraries(korvel_dropper PRIVATE korvel_warnings)

add_executable(e2e_test ${CMAKE_CURRENT_SOURCE_DIR}/win32/e2e_test.cpp)
target_link_libraries(e2e_test PRIVATE GTest::gtest_main korvel_warnings)
target_compile_definitions(e2e_test PRIVATE
  KORVEL_E2E_EXE="$<TARGET_FILE:korvel>"
  KORVEL_E2E_DROPPER="$<TARGET_FILE:korvel_dropper>"
  KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_dependencies(e2e_test korvel korvel_dropper)
add_test(NAME e2e_test COMMAND e2e_test)
set_tests_properties(e2e_test PROPERTIES LABELS e2e TIMEOUT 240)

# The resources korvel.exe carries, read back through Win32 (no display
# needed): the same generated script, compiled into the test.
add_executable(resources_test ${CMAKE_CURRENT_SOURCE_DIR}/win32/resources_test.cpp ${korvel_rc})
add_dependencies(resources_test korvel_rc)
target_link_libraries(resources_test PRIVATE GTest::gtest_main korvel_warnings gdi32)
target_compile_definitions(resources_test PRIVATE KORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
add_test(NAME resources_test COMMAND resources_test)
