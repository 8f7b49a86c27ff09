# What `cmake --install` puts where: the images library as a package other
# projects find (CMake config and pkg-config), and korvel with its desktop
# entry, icon, manual pages and completions.
include(CMakePackageConfigHelpers)

set(IMAGES_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/images)

# ------------------------------------------------------------ the library
install(TARGETS images EXPORT imagesTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT images
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT images NAMELINK_COMPONENT images
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT images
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
# The PNG module's dependencies (images/CMakeLists.txt): a shared library
# carries them itself, so they are private; a static one needs them on
# every link, and a plain `pkg-config --libs images` must name them.
set(IMAGES_PC_REQUIRES "")
set(IMAGES_PC_REQUIRES_PRIVATE "")
set(IMAGES_PC_LIBS "")
set(IMAGES_PC_LIBS_PRIVATE "")
set(IMAGES_PC_CFLAGS "")
if(IMAGES_WITH_PNG)
  set(IMAGES_PC_CFLAGS " -DIMAGES_HAVE_PNG=1")  # as the CMake target's users get it
  get_target_property(images_type images TYPE)
  if(images_type STREQUAL "STATIC_LIBRARY")
    set(IMAGES_PC_REQUIRES "${IMAGES_PNG_PC_MODULES}")
    if(IMAGES_PNG_PC_LIBS)
      set(IMAGES_PC_LIBS " ${IMAGES_PNG_PC_LIBS}")
    endif()
  else()
    set(IMAGES_PC_REQUIRES_PRIVATE "${IMAGES_PNG_PC_MODULES}")
    if(IMAGES_PNG_PC_LIBS)
      set(IMAGES_PC_LIBS_PRIVATE " ${IMAGES_PNG_PC_LIBS}")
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
if(TARGET imgconv)
  install(TARGETS imgconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT korvel)
endif()
if(NOT WIN32)
  # The icon as korvel itself loads it, as SVG and (with PNG support) PNG.
  add_executable(korvel-icon-export ${PROJECT_SOURCE_DIR}/app/resources/icon_export.cpp)
  target_link_libraries(korvel-icon-export PRIVATE korvel_app korvel_warnings)
  set(korvel_icons ${PROJECT_BINARY_DIR}/icons/korvel.svg)
  if(images_defs MATCHES "IMAGES_HAVE_PNG")
    list(APPEND korvel_icons ${PROJECT_BINARY_DIR}/icons/korvel.png)
  endif()
  add_custom_command(OUTPUT ${korvel_icons}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:korvel-icon-export> ${korvel_icons}
    DEPENDS korvel-icon-export
    COMMENT "Writing korvel's icon as SVG and PNG"
    VERBATIM)
  add_custom_target(korvel_icons ALL DEPENDS ${korvel_icons})
  install(FILES ${PROJECT_BINARY_DIR}/icons/korvel.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT korvel)
  if(images_defs MATCHES "IMAGES_HAVE_PNG")
    install(FILES ${PROJECT_BINARY_DIR}/icons/korvel.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps COMPONENT korvel)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/app/resources/korvel.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT korvel)
  foreach(page korvel imgconv)
    if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${page}.1)
      install(FILES ${PROJECT_SOURCE_DIR}/docs/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT korvel)
    endif()
    if(EXISTS ${PROJECT_SOURCE_DIR}/completions/${page})
      install(FILES ${PROJECT_SOURCE_DIR}/completions/${page}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT korvel)
    endif()
  endforeach()
endif()
if(WIN32)
  set(korvel_docdir .)  # beside bin\ in the zip
else()
  set(korvel_docdir ${CMAKE_INSTALL_DOCDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${korvel_docdir} COMPONENT korvel)
