# korvel's resources, from one list (app/resources/resources.txt) and the
# readable files beside it, written in either form the builds need:
#
#   cpp  a C++ source holding each resource's bytes in a table
#        (korvel_resources, plat::ResourceEntry), which korvel embeds and
#        the platform layer reads (LoadMenu and LoadIcon parse the texts);
#   rc   a Windows resource script for korvel.exe: a menu, an icon group
#        with its icon, RCDATA.
#
# Every resource ends with a zero byte, counted in its size, so a text
# resource can be read as a C string.  Both forms check the menu and icon
# texts, so a mistake in them stops either build.
#
# Included, it gives korvel_resources(FORMAT OUT): the command that writes
# OUT.  As a script:
#   cmake -DLIST=resources.txt -DFORMAT=cpp|rc -DOUT=file -P korvel-resources.cmake
#
# In the script the icon and the text are written as raw data blocks of
# 16-bit words (little-endian), so it needs no binary file beside it:
#   RT_GROUP_ICON (14): GRPICONDIR {reserved 0, type 1, count 1} and one
#     entry {width, height, colours 16, 0, planes 1, bits 4, bytes, id};
#   RT_ICON (3): BITMAPINFOHEADER (40 bytes, height doubled for the two
#     masks, 4 bits), the 16 colours as blue, green, red, 0, then the
#     colour rows and the transparency mask (1 = transparent), both bottom
#     row first, each row padded to 4 bytes.

# The entries of list as TYPE;NAME;PATH triples in out.
function(korvel_resource_entries list out)
  get_filename_component(dir "${list}" DIRECTORY)
  file(STRINGS "${list}" lines)
  set(entries "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^(MENU|GROUP_ICON|RCDATA)[ \t]+([A-Za-z0-9_]+)[ \t]+([^ \t]+)$")
      message(FATAL_ERROR "${list}: not a resource line: ${line}")
    endif()
    list(APPEND entries ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} "${dir}/${CMAKE_MATCH_3}")
  endforeach()
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(KORVEL_RESOURCE_LIST ${CMAKE_CURRENT_LIST_DIR}/../app/resources/resources.txt)
  set(KORVEL_RESOURCE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
  function(korvel_resources format out)
    korvel_resource_entries(${KORVEL_RESOURCE_LIST} entries)
    set(files ${entries})
    list(FILTER files INCLUDE REGEX "/")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVEL_RESOURCE_LIST})
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DLIST=${KORVEL_RESOURCE_LIST} -DFORMAT=${format} -DOUT=${out}
              -P ${KORVEL_RESOURCE_SCRIPT}
      DEPENDS ${KORVEL_RESOURCE_LIST} ${files} ${KORVEL_RESOURCE_SCRIPT}
      COMMENT "Writing the program's resources (${format})"
      VERBATIM)
  endfunction()
  return()
endif()
cmake_policy(VERSION 3.20)

# The 16 standard colours as blue, green, red (the image library's order).
set(colours
  0 0 0  170 0 0  0 170 0  170 170 0  0 0 170  170 0 170  0 170 170  170 170 170
  85 85 85  255 0 0  0 255 0  255 255 0  0 0 255  255 0 255  0 255 255  255 255 255)

# Appends the little-endian bytes of value (n of them) to list var.
function(put var value n)
  set(bytes ${${var}})
  foreach(i RANGE 1 ${n})
    math(EXPR b "${value} & 255")
    list(APPEND bytes ${b})
    math(EXPR value "${value} >> 8")
  endforeach()
  set(${var} ${bytes} PARENT_SCOPE)
endfunction()

# A raw data block of 16-bit words from a list of bytes (a zero pads an
# odd count).
function(words out bytes)
  list(LENGTH bytes n)
  math(EXPR odd "${n} % 2")
  if(odd)
    list(APPEND bytes 0)
    math(EXPR n "${n} + 1")
  endif()
  set(text "")
  set(i 0)
  while(i LESS n)
    list(GET bytes ${i} lo)
    math(EXPR j "${i} + 1")
    list(GET bytes ${j} hi)
    math(EXPR w "${lo} + 256 * ${hi}")
    math(EXPR col "${i} % 32")
    if(i EQUAL 0)
      string(APPEND text "  ${w}")
    elseif(col EQUAL 0)
      string(APPEND text ",\n  ${w}")
    else()
      string(APPEND text ", ${w}")
    endif()
    math(EXPR i "${i} + 2")
  endwhile()
  set(${out} "{\n${text}\n}" PARENT_SCOPE)
endfunction()

# A raw data block of 16-bit words from the bytes of a text in hex, a zero
# after them (and another where the count would be odd): "6b6f" gives the
# word 0x6f6b.  Done by regular expressions, which take a text of tens of
# kilobytes in an instant where a loop over its bytes would take minutes.
function(text_words out hex)
  string(APPEND hex "00")
  string(LENGTH "${hex}" len)
  math(EXPR odd "${len} / 2 % 2")
  if(odd)
    string(APPEND hex "00")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])" "0x\\2\\1, " w "${hex}")
  # Sixteen words a line (CMake's expressions have no {16}).
  string(REPEAT "0x...., " 16 line)
  string(REGEX REPLACE "(${line})" "\\1\n  " w "${w}")
  string(REGEX REPLACE "[, \n]+$" "" w "${w}")
  set(${out} "{\n  ${w}\n}" PARENT_SCOPE)
endfunction()

# A menu text as the items of a resource script's MENU block.
function(menu_items path out)
  file(STRINGS "${path}" menu_lines)
  set(items "")
  foreach(line IN LISTS menu_lines)
    if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)[ \t]+(.*)$")
      message(FATAL_ERROR "${path}: not a menu item: ${line}")
    endif()
    set(id ${CMAKE_MATCH_1})
    string(REPLACE "\"" "\"\"" item "${CMAKE_MATCH_2}")
    string(APPEND items "  MENUITEM \"${item}\", ${id}\n")
  endforeach()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# An icon text as the bytes of an RT_ICON resource (icon_out) and of its
# RT_GROUP_ICON directory naming it number id (group_out).
function(icon_bytes ICON id icon_out group_out)
  file(STRINGS "${ICON}" icon_lines)
  list(FILTER icon_lines EXCLUDE REGEX "^#")
  list(POP_FRONT icon_lines size_line)
  if(NOT size_line MATCHES "^size ([0-9]+) ([0-9]+)$")
    message(FATAL_ERROR "${ICON}: the first line must be \"size W H\"")
  endif()
  set(W ${CMAKE_MATCH_1})
  set(H ${CMAKE_MATCH_2})
  list(LENGTH icon_lines rows)
  if(NOT rows EQUAL H OR W GREATER 255 OR H GREATER 255)
    message(FATAL_ERROR "${ICON}: ${rows} rows for a ${W} x ${H} icon")
  endif()
  math(EXPR xor_row "((${W} + 1) / 2 + 3) / 4 * 4")
  math(EXPR and_row "((${W} + 7) / 8 + 3) / 4 * 4")
  math(EXPR image_bytes "(${xor_row} + ${and_row}) * ${H}")
  math(EXPR icon_bytes "40 + 64 + ${image_bytes}")

  set(icon "")
  put(icon 40 4)
  put(icon ${W} 4)
  math(EXPR h2 "${H} * 2")
  put(icon ${h2} 4)
  put(icon 1 2)   # planes
  put(icon 4 2)   # bits per pixel
  put(icon 0 4)   # no compression
  put(icon ${image_bytes} 4)
  put(icon 0 16)  # resolution, colours used and important
  foreach(c RANGE 0 47)
    list(GET colours ${c} v)
    list(APPEND icon ${v})
    math(EXPR third "${c} % 3")
    if(third EQUAL 2)
      list(APPEND icon 0)
    endif()
  endforeach()

  set(mask "")
  math(EXPR last_row "${H} - 1")
  math(EXPR last_col "${W} - 1")
  foreach(r RANGE ${last_row} 0 -1)  # bottom row first
    list(GET icon_lines ${r} line)
    string(LENGTH "${line}" len)
    if(NOT len EQUAL W)
      message(FATAL_ERROR "${ICON}: row ${r} is ${len} pixels wide, not ${W}")
    endif()
    set(row_bytes 0)
    set(mask_bytes 0)
    set(pair 0)
    set(bits 0)
    foreach(x RANGE 0 ${last_col})
      string(SUBSTRING "${line}" ${x} 1 p)
      if(p STREQUAL ".")
        set(v 0)
        set(t 1)
      else()
        string(FIND "0123456789abcdef" "${p}" v)
        if(v LESS 0)
          message(FATAL_ERROR "${ICON}: row ${r} has the pixel '${p}'")
        endif()
        set(t 0)
      endif()
      math(EXPR half "${x} % 2")
      if(half EQUAL 0)
        math(EXPR pair "${v} << 4")
      else()
        math(EXPR pair "${pair} | ${v}")
        list(APPEND icon ${pair})
        math(EXPR row_bytes "${row_bytes} + 1")
      endif()
      math(EXPR bit "7 - ${x} % 8")
      math(EXPR bits "${bits} | (${t} << ${bit})")
      if(bit EQUAL 0)
        list(APPEND mask ${bits})
        math(EXPR mask_bytes "${mask_bytes} + 1")
        set(bits 0)
      endif()
    endforeach()
    if(half EQUAL 0)  # an odd width leaves a half byte
      list(APPEND icon ${pair})
      math(EXPR row_bytes "${row_bytes} + 1")
    endif()
    if(NOT bit EQUAL 0)
      list(APPEND mask ${bits})
      math(EXPR mask_bytes "${mask_bytes} + 1")
    endif()
    while(row_bytes LESS xor_row)
      list(APPEND icon 0)
      math(EXPR row_bytes "${row_bytes} + 1")
    endwhile()
    while(mask_bytes LESS and_row)
      list(APPEND mask 0)
      math(EXPR mask_bytes "${mask_bytes} + 1")
    endwhile()
  endforeach()
  list(APPEND icon ${mask})

  set(group "")
  put(group 0 2)
  put(group 1 2)  # an icon directory
  put(group 1 2)  # of one icon
  math(EXPR bw "${W} % 256")
  math(EXPR bh "${H} % 256")
  list(APPEND group ${bw} ${bh} 16 0)
  put(group 1 2)
  put(group 4 2)
  put(group ${icon_bytes} 4)
  put(group ${id} 2)  # its number
  set(${icon_out} "${icon}" PARENT_SCOPE)
  set(${group_out} "${group}" PARENT_SCOPE)
endfunction()

# ------------------------------------------------------------------ write
korvel_resource_entries("${LIST}" entries)
list(LENGTH entries n)
set(cpp_arrays "")
set(cpp_table "")
set(script "")
set(icon_id 0)
set(i 0)
while(i LESS n)
  list(GET entries ${i} type)
  math(EXPR j "${i} + 1")
  list(GET entries ${j} name)
  math(EXPR j "${i} + 2")
  list(GET entries ${j} path)
  math(EXPR k "${i} / 3")
  file(READ "${path}" hex HEX)

  # Checked whatever the form: a menu or icon that does not parse stops the build.
  if(type STREQUAL "MENU")
    menu_items("${path}" items)
    string(APPEND script "${name} MENU\nBEGIN\n${items}END\n\n")
  elseif(type STREQUAL "GROUP_ICON")
    math(EXPR icon_id "${icon_id} + 1")
    icon_bytes("${path}" ${icon_id} icon group)
    words(icon_data "${icon}")
    words(group_data "${group}")
    string(APPEND script "${icon_id} 3\n${icon_data}\n\n${name} 14\n${group_data}\n\n")
  else()
    text_words(text_data "${hex}")
    string(APPEND script "${name} RCDATA\n${text_data}\n\n")
  endif()

  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2 + 1")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," cbytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n    " cbytes "${cbytes}")
  string(APPEND cpp_arrays "const unsigned char r${k}[] = {\n    ${cbytes}0x00};\n")
  string(APPEND cpp_table "    {plat::RT_${type}, \"${name}\", r${k}, ${size}},\n")
  math(EXPR i "${i} + 3")
endwhile()
math(EXPR count "${n} / 3")

set(banner "// Generated by cmake/korvel-resources.cmake from app/resources/resources.txt and\n// the files it names: edit those.\n")
if(FORMAT STREQUAL "cpp")
  set(body "${banner}#include \"platform.h\"\n\nnamespace {\n${cpp_arrays}}  // namespace\n\nextern const plat::ResourceEntry korvel_resources[] = {\n${cpp_table}};\nextern const std::size_t korvel_resource_count = ${count};\n")
elseif(FORMAT STREQUAL "rc")
  set(body "${banner}\n${script}")
else()
  message(FATAL_ERROR "FORMAT must be cpp or rc, not '${FORMAT}'")
endif()
file(WRITE "${OUT}.tmp" "${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
