# The library as others install it: an outside project built against an
# installed copy (CMake package and pkg-config, static and shared), and the
# Debian package of everything.  Checked in the plain build only: a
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
