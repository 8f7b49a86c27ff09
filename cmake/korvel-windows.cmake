# korvel.exe: the program's resources compiled into it by the resource
# compiler (the menu KORVEL, the icon group KORVEL and the RCDATA texts
# "hpcxblack" and the HTML report's page, written as a resource script from
# the same list and files as the table other builds embed), and a GUI program:
# no console window opens with it.
enable_language(RC)
include(${CMAKE_CURRENT_LIST_DIR}/korvel-resources.cmake)
set(korvel_rc ${CMAKE_BINARY_DIR}/app/korvel.rc)
korvel_resources(rc ${korvel_rc})
add_custom_target(korvel_rc DEPENDS ${korvel_rc})
set_source_files_properties(${korvel_rc} DIRECTORY ${PROJECT_SOURCE_DIR}/app PROPERTIES GENERATED ON)
target_sources(korvel PRIVATE ${korvel_rc})
add_dependencies(korvel korvel_rc)
set_target_properties(korvel PROPERTIES WIN32_EXECUTABLE ON)
if(MSVC)
  # A GUI program whose entry is still main().
  target_link_options(korvel PRIVATE /ENTRY:mainCRTStartup)
endif()
