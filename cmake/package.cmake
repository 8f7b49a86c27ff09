# CPack: a Debian package of korvel and the images library on Linux
# (korvel_VERSION_ARCH.deb, its runtime dependencies found by
# dpkg-shlibdeps), a zip of the programs with the README and licence on
# Windows.
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the korvel developers")
set(CPACK_PACKAGE_CONTACT "korvel developers <korvel-dev@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture of a mesh's UV layout, and the images raster library")
set(CPACK_PACKAGE_DESCRIPTION
  "korvel reads the texture coordinates of a Wavefront OBJ mesh and draws its UV layout (points, edges, filled faces) as BMP, PNG, SVG or PCX, from a desktop window, a terminal or a script. The package also holds imgconv and the images library (headers, static library, CMake package and pkg-config file) it is built on.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # The programs with the README and licence; the library's files stay out.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL korvel)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvel.invalid/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
include(CPack)
