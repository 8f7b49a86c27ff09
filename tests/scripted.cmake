# The scripted front end (scripted.h): a test double of the platform layer's
# front ends, for the tests and benchmarks that drive korvel's window.  It
# is no part of the platform library korvel ships.
if(NOT TARGET korvel_scripted)
  add_library(korvel_scripted STATIC ${CMAKE_CURRENT_LIST_DIR}/scripted.cpp)
  target_include_directories(korvel_scripted PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(korvel_scripted PUBLIC platform PRIVATE korvel_warnings)
endif()
