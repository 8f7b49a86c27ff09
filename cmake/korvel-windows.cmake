# korvel.exe: the program's resources compiled into it by the resource
# compiler (the menu KORVEL, the icon group KORVEL and the RCDATA
# "hpcxblack", written as a resource script from the readable files under
# app/resources), and a GUI program: no console window opens with it.
enable_language(RC)
set(korvel_resources_dir ${PROJECT_SOURCE_DIR}/app/resources)
set(korvel_rc ${CMAKE_BINARY_DIR}/app/korvel.rc)
add_custom_command(
  OUTPUT ${korvel_rc}
  COMMAND ${CMAKE_COMMAND} -DMENU=${korvel_resources_dir}/korvel.menu
          -DICON=${korvel_resources_dir}/korvel.icon -DTEXT=${korvel_resources_dir}/hpcxblack.txt
          -DOUT=${korvel_rc} -P ${CMAKE_CURRENT_LIST_DIR}/korvel-rc.cmake
  DEPENDS ${korvel_resources_dir}/korvel.menu ${korvel_resources_dir}/korvel.icon
          ${korvel_resources_dir}/hpcxblack.txt ${CMAKE_CURRENT_LIST_DIR}/korvel-rc.cmake
  COMMENT "Writing the Windows resource script"
  VERBATIM)
add_custom_target(korvel_rc DEPENDS ${korvel_rc})
set_source_files_properties(${korvel_rc} DIRECTORY ${PROJECT_SOURCE_DIR}/app PROPERTIES GENERATED ON)
target_sources(korvel PRIVATE ${korvel_rc})
add_dependencies(korvel korvel_rc)
set_target_properties(korvel PROPERTIES WIN32_EXECUTABLE ON)
if(MSVC)
  # A GUI program whose entry is still main().
  target_link_options(korvel PRIVATE /ENTRY:mainCRTStartup)
endif()
