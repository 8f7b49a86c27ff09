# CPack: on Linux the Debian packages, one for each install component
# (cmake/install.cmake):
#   korvel         korvel, imgconv, the desktop module and korvel's files
#   libimages-dev  the images library for developers
#   libimagesN     the shared library, named after its SONAME libimages.so.N
#                  (BUILD_SHARED_LIBS=ON only; libimages-dev depends on it)
#   python3-korvel the Python module (where it is built)
# each as NAME_VERSION_ARCH.deb, its runtime dependencies found by
# dpkg-shlibdeps.  On Windows a zip of the programs with the README and
# licence.
set(CPACK_PACKAGE_NAME korvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the korvel developers")
set(CPACK_PACKAGE_CONTACT "${KORVEL_DEB_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture of a mesh's UV layout")
  # The programs with the README and licence; the library's files stay out.
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL korvel)
  set(CPACK_PACKAGE_FILE_NAME korvel-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://korvel.invalid/")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # No shlibs file made from the packages' shared objects: korvel's
  # desktop module (/usr/lib/korvel/korvel-gtk.so) is korvel's own, loaded
  # by path, and has no SONAME; the shared library's shlibs file is
  # written below.
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
  # Each package's description is its own, its first line the summary (no
  # CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put before each).

  set(CPACK_COMPONENTS_ALL korvel images)
  set(deb_version ${PROJECT_VERSION})

  # korvel
  set(CPACK_DEBIAN_KORVEL_PACKAGE_NAME ${KORVEL_DEB_PACKAGE})
  set(CPACK_DEBIAN_KORVEL_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_KORVEL_DESCRIPTION "picture of a mesh's UV layout
korvel reads the texture coordinates of a Wavefront OBJ mesh and draws
its UV layout (points, edges, filled faces) as BMP, PNG, SVG or PCX,
from a desktop window (GTK 3), a terminal or a script; it also audits
whole folders of meshes for overlapping and flipped faces.
.
The package also holds imgconv, which converts and changes pictures:
it reads BMP, PCX, GIF and PNG and writes BMP, PCX and PNG.")

  # libimages-dev
  set(CPACK_DEBIAN_IMAGES_PACKAGE_NAME ${IMAGES_DEV_DEB_PACKAGE})
  set(CPACK_DEBIAN_IMAGES_PACKAGE_SECTION libdevel)
  set(images_dev_depends "")
  if(images_type STREQUAL "SHARED_LIBRARY")
    list(APPEND images_dev_depends "${IMAGES_RUNTIME_DEB_PACKAGE} (= ${deb_version})")
  endif()
  if(IMAGES_WITH_PNG)
    # The static library's users link libspng and zlib themselves, and
    # images.pc names their pkg-config modules either way.
    list(APPEND images_dev_depends libspng-dev zlib1g-dev)
  endif()
  if(IMAGES_DEFLATE_PC_MODULES OR IMAGES_DEFLATE_PC_LIBS)
    # The PNG writer's deflate, linked the same way.
    list(APPEND images_dev_depends libdeflate-dev)
  endif()
  list(JOIN images_dev_depends ", " CPACK_DEBIAN_IMAGES_PACKAGE_DEPENDS)
  set(CPACK_DEBIAN_IMAGES_DESCRIPTION "small raster-image library (development files)
images reads BMP, PCX, GIF and PNG pictures, writes BMP, PCX and PNG,
and converts and draws into them.  This package holds its C++ headers,
the library to link with, its CMake package (find_package(images)) and
its pkg-config file (images.pc).")

  if(KORVEL_WITH_PYTHON)
    list(APPEND CPACK_COMPONENTS_ALL python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-korvel)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
    set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3 (>= 3.11), python3 (<< 3.12), python3-numpy")
    set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-dask, python3-distributed, python3-pandas")
    set(CPACK_DEBIAN_PYTHON_DESCRIPTION "UV layouts of 3-D meshes for Python pipeline scripts
import korvel audits the UV layouts of meshes (overlap, flipped faces,
stretch, texel density, padding between islands) and draws them into
numpy arrays, with the engine and options of the korvel program;
korvel.dask runs the audit of a whole asset library on a Dask cluster.")
  endif()

  if(images_type STREQUAL "SHARED_LIBRARY")
    # libimagesN, and korvel, whose programs then use it.
    list(APPEND CPACK_COMPONENTS_ALL images_runtime)
    set(CPACK_DEBIAN_IMAGES_RUNTIME_PACKAGE_NAME ${IMAGES_RUNTIME_DEB_PACKAGE})
    set(CPACK_DEBIAN_IMAGES_RUNTIME_PACKAGE_SECTION libs)
    set(CPACK_DEBIAN_IMAGES_RUNTIME_DESCRIPTION "small raster-image library
images reads BMP, PCX, GIF and PNG pictures, writes BMP, PCX and PNG,
and converts and draws into them.  This package holds the shared
library.")
    # Its shlibs file, and ldconfig's trigger, as a library package has them.
    file(WRITE ${PROJECT_BINARY_DIR}/deb/images_runtime/shlibs
      "libimages ${PROJECT_VERSION_MAJOR} ${IMAGES_RUNTIME_DEB_PACKAGE} (>= ${deb_version})\n")
    file(WRITE ${PROJECT_BINARY_DIR}/deb/images_runtime/triggers "activate-noawait ldconfig\n")
    set(CPACK_DEBIAN_IMAGES_RUNTIME_PACKAGE_CONTROL_EXTRA
      ${PROJECT_BINARY_DIR}/deb/images_runtime/shlibs ${PROJECT_BINARY_DIR}/deb/images_runtime/triggers)
    set(CPACK_DEBIAN_IMAGES_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_DEBIAN_KORVEL_PACKAGE_DEPENDS "${IMAGES_RUNTIME_DEB_PACKAGE} (= ${deb_version})")
    # dpkg-shlibdeps finds the library korvel's programs need in the build.
    get_target_property(images_built_in images LIBRARY_OUTPUT_DIRECTORY)
    if(NOT images_built_in)
      get_target_property(images_built_in images BINARY_DIR)
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${images_built_in})
  endif()
endif()
include(CPack)
