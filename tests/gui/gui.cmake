# The desktop front end end to end: korvel on a private X server (Xvfb with
# openbox), driven by tests/gui/gui_test.cpp.  Built where korvel has its
# GTK front end and X11's headers are there; skipped with a message where not.
find_package(X11 QUIET)
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KORVEL_PIXBUF QUIET IMPORTED_TARGET gdk-pixbuf-2.0)
endif()
if(TARGET platform_gtk AND X11_FOUND AND KORVEL_PIXBUF_FOUND)
  add_executable(gui_test gui/gui_test.cpp gui/xsession.cpp)
  target_include_directories(gui_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/gui)
  target_link_libraries(gui_test PRIVATE korvel_testing platform_gtk GTest::gtest_main X11::X11 PkgConfig::KORVEL_PIXBUF
    korvel_warnings)
  target_compile_definitions(gui_test PRIVATE KORVEL_BUILD_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(gui_test korvel)
  # The test program runs GTK itself (the menu display test), whose
  # libraries keep what they allocated for the program's life: no leak
  # detection for it.  The korvel it starts is checked, less GTK's libraries
  # (gui/lsan.supp).
  gtest_discover_tests(gui_test DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS gui TIMEOUT 60 ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
else()
  add_test(NAME gui_tests_skipped COMMAND ${CMAKE_COMMAND} -E echo
    "desktop tests skipped: korvel is built without GTK 3, or X11's headers (libx11-dev) are missing")
  set_tests_properties(gui_tests_skipped PROPERTIES LABELS gui SKIP_REGULAR_EXPRESSION "skipped")
endif()
