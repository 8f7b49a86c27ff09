# The library as others install it: an outside project built against an
# installed copy (CMake package and pkg-config, static and shared), the
# Debian packages, and the icon a desktop installs.  Checked in the plain build only: a
# sanitizer build's programs are not what anyone installs.
if(KORVEL_SANITIZE OR KORVEL_FUZZ)
  return()
endif()
add_test(NAME package_consumer
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/consumer_check.sh ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/consumer-check)
set_tests_properties(package_consumer PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
find_program(KORVEL_DPKG_DEB dpkg-deb)
if(KORVEL_DPKG_DEB)
  add_test(NAME package_deb
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/deb_check.sh ${PROJECT_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR}/deb-check)
  set_tests_properties(package_deb PROPERTIES TIMEOUT 900 RUN_SERIAL TRUE)
endif()
get_target_property(package_images_defs images INTERFACE_COMPILE_DEFINITIONS)
if(NOT WIN32 AND package_images_defs MATCHES "IMAGES_HAVE_PNG")
  # The exported PNGs (cmake/install.cmake) on light and dark panels.
  add_test(NAME package_icon
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/icon_check.sh ${PROJECT_BINARY_DIR}/icons 16 32 48)
  set_tests_properties(package_icon PROPERTIES SKIP_RETURN_CODE 77)
endif()
