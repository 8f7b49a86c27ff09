# What `cmake --install` puts where: the images library as a package other
# projects find (CMake config and pkg-config), and korvel with its desktop
# entry, icon, manual pages and completions.
#
# The install components are the Debian packages cmake/package.cmake makes:
#   korvel          the programs, the desktop module and korvel's files
#   images          the library for developers: headers, the static library
#                   or the shared library's link, CMake package, images.pc
#   images_runtime  the shared library itself (BUILD_SHARED_LIBS=ON only)
include(CMakePackageConfigHelpers)

set(IMAGES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/images)
# The Debian packages' names, which their documentation folders
# (/usr/share/doc/PACKAGE) take: the shared library's after its SONAME
# (libimages.so.N: libimagesN).
set(KORVEL_DEB_PACKAGE korvel)
set(IMAGES_DEV_DEB_PACKAGE libimages-dev)
set(IMAGES_RUNTIME_DEB_PACKAGE libimages${PROJECT_VERSION_MAJOR})
set(KORVEL_DEB_MAINTAINER "korvel developers <korvel-dev@users.noreply.invalid>")
get_target_property(images_type images TYPE)

# ------------------------------------------------------------ the library
install(TARGETS images EXPORT imagesTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT images
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT images_runtime NAMELINK_COMPONENT images
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT images_runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
list(TRANSFORM IMAGES_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/images/ OUTPUT_VARIABLE images_headers)
install(FILES ${images_headers}
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/images COMPONENT images)
install(EXPORT imagesTargets NAMESPACE images:: DESTINATION ${IMAGES_CMAKE_DIR} COMPONENT images)

# The optional PNG module's library is a dependency of a static images.
get_target_property(images_defs images INTERFACE_COMPILE_DEFINITIONS)
set(IMAGES_WITH_PNG OFF)
if(images_defs MATCHES "IMAGES_HAVE_PNG")
  set(IMAGES_WITH_PNG ON)
endif()

# images.pc.  Its prefix is found from the file's own folder, so that an
# install made with `cmake --install --prefix DIR` (or moved, or unpacked
# from the Debian package) points at itself and not at the prefix the tree
# was configured with.  Only absolute install folders stay as given.
set(images_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${images_pc_dir}")
  set(IMAGES_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  # lib/pkgconfig is two folders down, lib/x86_64-linux-gnu/pkgconfig three.
  file(RELATIVE_PATH images_pc_up "/prefix/${images_pc_dir}" "/prefix")
  string(REGEX REPLACE "/$" "" images_pc_up "${images_pc_up}")
  set(IMAGES_PC_PREFIX "\${pcfiledir}/${images_pc_up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(IMAGES_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(IMAGES_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The PNG module's dependencies (images/CMakeLists.txt), libdeflate among
# them where it was found: a shared library carries them itself, so they
# are private; a static one needs them on every link, and a plain
# `pkg-config --libs images` must name them.  (The CMake package needs
# nothing for libdeflate: the target names it by its path.)
set(IMAGES_PC_REQUIRES "")
set(IMAGES_PC_REQUIRES_PRIVATE "")
set(IMAGES_PC_LIBS "")
set(IMAGES_PC_LIBS_PRIVATE "")
set(IMAGES_PC_CFLAGS "")
if(IMAGES_WITH_PNG)
  set(IMAGES_PC_CFLAGS " -DIMAGES_HAVE_PNG=1")  # as the CMake target's users get it
  string(STRIP "${IMAGES_PNG_PC_MODULES} ${IMAGES_DEFLATE_PC_MODULES}" images_png_modules)
  string(STRIP "${IMAGES_PNG_PC_LIBS} ${IMAGES_DEFLATE_PC_LIBS}" images_png_libs)
  if(images_type STREQUAL "STATIC_LIBRARY")
    set(IMAGES_PC_REQUIRES "${images_png_modules}")
    if(images_png_libs)
      set(IMAGES_PC_LIBS " ${images_png_libs}")
    endif()
  else()
    set(IMAGES_PC_REQUIRES_PRIVATE "${images_png_modules}")
    if(images_png_libs)
      set(IMAGES_PC_LIBS_PRIVATE " ${images_png_libs}")
    endif()
  endif()
endif()
# The JPEG module likewise.
if(images_defs MATCHES "IMAGES_HAVE_JPEG")
  string(APPEND IMAGES_PC_CFLAGS " -DIMAGES_HAVE_JPEG=1")
  get_target_property(images_type images TYPE)
  if(images_type STREQUAL "STATIC_LIBRARY")
    string(APPEND IMAGES_PC_REQUIRES " ${IMAGES_JPEG_PC_MODULES}")
    if(IMAGES_JPEG_PC_LIBS)
      string(APPEND IMAGES_PC_LIBS " ${IMAGES_JPEG_PC_LIBS}")
    endif()
  else()
    string(APPEND IMAGES_PC_REQUIRES_PRIVATE " ${IMAGES_JPEG_PC_MODULES}")
    if(IMAGES_JPEG_PC_LIBS)
      string(APPEND IMAGES_PC_LIBS_PRIVATE " ${IMAGES_JPEG_PC_LIBS}")
    endif()
  endif()
endif()
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/imagesConfig.cmake.in
  ${PROJECT_BINARY_DIR}/imagesConfig.cmake INSTALL_DESTINATION ${IMAGES_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/imagesConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/imagesConfig.cmake ${PROJECT_BINARY_DIR}/imagesConfigVersion.cmake
  DESTINATION ${IMAGES_CMAKE_DIR} COMPONENT images)
configure_file(${PROJECT_SOURCE_DIR}/cmake/images.pc.in ${PROJECT_BINARY_DIR}/images.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/images.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT images)

# ----------------------------------------------------------------- korvel
install(TARGETS korvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvel)
if(TARGET korvel-gtk)
  # The desktop front end: korvel looks for it in ../lib/korvel/ from its
  # own folder.
  install(TARGETS korvel-gtk LIBRARY DESTINATION lib/korvel COMPONENT korvel)
endif()
if(TARGET korvel-read)
  # The process meshes of other formats are read in: korvel looks for it
  # there too.
  install(TARGETS korvel-read RUNTIME DESTINATION lib/korvel COMPONENT korvel)
endif()
if(TARGET imgconv)
  install(TARGETS imgconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvel)
endif()
if(NOT WIN32)
  # The icon as korvel itself loads it, as SVG and (with PNG support) PNGs
  # at the sizes panels and menus ask for.
  add_executable(korvel-icon-export ${PROJECT_SOURCE_DIR}/app/resources/icon_export.cpp)
  target_link_libraries(korvel-icon-export PRIVATE korvel_app korvel_warnings)
  set(korvel_icons ${PROJECT_BINARY_DIR}/icons/korvel.svg)
  set(korvel_icon_args ${PROJECT_BINARY_DIR}/icons/korvel.svg)
  set(korvel_icon_dirs ${PROJECT_BINARY_DIR}/icons)
  set(KORVEL_ICON_SIZES 16 32 48)
  if(images_defs MATCHES "IMAGES_HAVE_PNG")
    foreach(size ${KORVEL_ICON_SIZES})
      list(APPEND korvel_icon_dirs ${PROJECT_BINARY_DIR}/icons/${size}x${size})
      list(APPEND korvel_icons ${PROJECT_BINARY_DIR}/icons/${size}x${size}/korvel.png)
      list(APPEND korvel_icon_args ${size} ${PROJECT_BINARY_DIR}/icons/${size}x${size}/korvel.png)
    endforeach()
  endif()
  add_custom_command(OUTPUT ${korvel_icons}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${korvel_icon_dirs}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:korvel-icon-export> ${korvel_icon_args}
    DEPENDS korvel-icon-export
    COMMENT "Writing korvel's icon as SVG and PNG"
    VERBATIM)
  add_custom_target(korvel_icons ALL DEPENDS ${korvel_icons})
  install(FILES ${PROJECT_BINARY_DIR}/icons/korvel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT korvel)
  if(images_defs MATCHES "IMAGES_HAVE_PNG")
    foreach(size ${KORVEL_ICON_SIZES})
      install(FILES ${PROJECT_BINARY_DIR}/icons/${size}x${size}/korvel.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT korvel)
    endforeach()
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/korvel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvel)
  # The manual pages compressed as Debian keeps them (gzip -9n: no name or
  # time stamp inside, the same bytes from every build).
  find_program(KORVEL_GZIP gzip)
  set(korvel_man_pages "")
  foreach(page korvel imgconv)
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${page}.1)
      if(KORVEL_GZIP)
        set(gz ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
        add_custom_command(OUTPUT ${gz}
          COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1
          COMMAND ${KORVEL_GZIP} -9nf ${PROJECT_BINARY_DIR}/man/${page}.1
          DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
          COMMENT "Compressing the manual page ${page}.1"
          VERBATIM)
        list(APPEND korvel_man_pages ${gz})
      else()
        list(APPEND korvel_man_pages ${PROJECT_SOURCE_DIR}/docs/${page}.1)
      endif()
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/completions/${page})
      install(FILES ${PROJECT_SOURCE_DIR}/completions/${page}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT korvel)
    endif()
  endforeach()
  add_custom_target(korvel_man_pages ALL DEPENDS ${korvel_man_pages})
  install(FILES ${korvel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvel)
  # The mesh the manual page's examples name.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/cube.obj DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT korvel)

  # Each package's /usr/share/doc/PACKAGE/copyright: the licence in
  # Debian's machine-readable form.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE korvel_license)
  string(REGEX MATCH "^[^\n]*" korvel_license_name "${korvel_license}")
  if(korvel_license_name STREQUAL "MIT License")
    set(korvel_license_name Expat)  # Debian's name for it
  endif()
  string(REGEX MATCH "\nCopyright \\([cC]\\) ([^\n]*)\n" korvel_copyright_line "${korvel_license}")
  set(korvel_copyright "${CMAKE_MATCH_1}")
  if(NOT korvel_copyright)
    message(FATAL_ERROR "LICENSE has no line \"Copyright (c) YEAR HOLDER\"")
  endif()
  # The licence's own text follows its copyright line; each line is
  # indented by one space, and an empty one is " .".
  string(FIND "${korvel_license}" "${korvel_copyright_line}" at)
  string(LENGTH "${korvel_copyright_line}" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${korvel_license}" ${at} -1 korvel_license_text)
  string(STRIP "${korvel_license_text}" korvel_license_text)
  string(REPLACE "\n" ";" korvel_license_lines "${korvel_license_text}")
  set(korvel_license_text "")
  foreach(line IN LISTS korvel_license_lines)
    if(line STREQUAL "")
      string(APPEND korvel_license_text "\n .")
    else()
      string(APPEND korvel_license_text "\n ${line}")
    endif()
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: ${PROJECT_NAME}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${korvel_copyright}\n"
    "License: ${korvel_license_name}\n"
    "\n"
    "License: ${korvel_license_name}${korvel_license_text}\n")
  set(korvel_package_docs ${PROJECT_BINARY_DIR}/copyright)
  # And its changelog.gz, as a package built from its own source (a
  # native one, versioned without a Debian revision) keeps it: one entry,
  # this version's, dated the day of configuring (SOURCE_DATE_EPOCH
  # where set).
  if(KORVEL_GZIP)
    string(TIMESTAMP korvel_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/deb/changelog CONTENT
"${PROJECT_NAME} (${PROJECT_VERSION}) unstable; urgency=medium

  * ${PROJECT_NAME} ${PROJECT_VERSION}.

 -- ${KORVEL_DEB_MAINTAINER}  ${korvel_changelog_date}
")
    # Compressed here, as the copyright is written, so that installing the
    # library's component needs nothing built but the library.
    execute_process(COMMAND ${KORVEL_GZIP} -9nkf ${PROJECT_BINARY_DIR}/deb/changelog RESULT_VARIABLE gzip_failed)
    if(gzip_failed)
      message(FATAL_ERROR "${KORVEL_GZIP} cannot compress ${PROJECT_BINARY_DIR}/deb/changelog")
    endif()
    list(APPEND korvel_package_docs ${PROJECT_BINARY_DIR}/deb/changelog.gz)
  endif()
  install(FILES ${korvel_package_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT korvel)
  install(FILES ${korvel_package_docs}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${IMAGES_DEV_DEB_PACKAGE} COMPONENT images)
  if(images_type STREQUAL "SHARED_LIBRARY")
    install(FILES ${korvel_package_docs}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${IMAGES_RUNTIME_DEB_PACKAGE} COMPONENT images_runtime)
  endif()
  if(KORVEL_WITH_PYTHON)
    install(FILES ${korvel_package_docs} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/python3-korvel COMPONENT python)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT korvel)
else()
  # Beside bin\ in the zip.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT korvel)
endif()
