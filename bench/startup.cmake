# startup_bench (bench/startup_bench.cpp) times korvel's start beside two
# builds of the same program made here from the same sources and libraries:
#   korvel_nogtk      as a build without GTK (-DKORVEL_GTK=OFF) makes it:
#                     no desktop front end to load;
#   korvel_gtklinked  linked against GTK 3, as korvel was before its desktop
#                     front end became a module loaded at run time.
if(WIN32 OR NOT TARGET startup_bench OR NOT TARGET korvel)
  return()
endif()

get_target_property(korvel_dir korvel SOURCE_DIR)
get_target_property(korvel_sources korvel SOURCES)
list(TRANSFORM korvel_sources PREPEND ${korvel_dir}/ REGEX "^[^/$]")
get_target_property(korvel_libraries korvel LINK_LIBRARIES)
get_target_property(korvel_definitions korvel COMPILE_DEFINITIONS)
list(FILTER korvel_definitions EXCLUDE REGEX "^KORVEL_DESKTOP_MODULE")

foreach(variant nogtk gtklinked)
  add_executable(korvel_${variant} ${korvel_sources})
  target_link_libraries(korvel_${variant} PRIVATE ${korvel_libraries})
  target_compile_definitions(korvel_${variant} PRIVATE ${korvel_definitions})
  add_dependencies(startup_bench korvel_${variant})
endforeach()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(KORVEL_BENCH_GTK3 QUIET IMPORTED_TARGET gtk+-3.0)
endif()
if(KORVEL_BENCH_GTK3_FOUND)
  # Every GTK library a dependency of the program, used or not, as the
  # linked front end made them.
  target_link_options(korvel_gtklinked PRIVATE -Wl,--no-as-needed)
  target_link_libraries(korvel_gtklinked PRIVATE PkgConfig::KORVEL_BENCH_GTK3)
endif()

target_compile_definitions(startup_bench PRIVATE
  KORVEL_BINARY="$<TARGET_FILE:korvel>"
  KORVEL_NOGTK_BINARY="$<TARGET_FILE:korvel_nogtk>"
  KORVEL_GTKLINKED_BINARY="$<TARGET_FILE:korvel_gtklinked>")
add_dependencies(startup_bench korvel)
