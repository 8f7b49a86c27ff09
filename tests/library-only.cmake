# korvel_includes_library_only(SRC VAR): VAR is TRUE when every header the
# test source SRC includes in quotes is the image library's or testing.h.
file(GLOB korvel_library_headers RELATIVE ${PROJECT_SOURCE_DIR}/images ${PROJECT_SOURCE_DIR}/images/*.h)

function(korvel_includes_library_only src var)
  file(STRINGS ${src} includes REGEX "^#include \"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    if(NOT header STREQUAL "testing.h" AND NOT header IN_LIST korvel_library_headers)
      set(${var} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${var} TRUE PARENT_SCOPE)
endfunction()
