# Writes korvel's Windows resource script from the program's readable
# resource files:
#   cmake -DMENU=korvel.menu -DICON=korvel.icon -DTEXT=hpcxblack.txt -DOUT=korvel.rc -P korvel-rc.cmake
#
#   menu KORVEL        a menu bar of plain items, from the menu text
#                      ("256 &make ..." a line, '#' comments);
#   icon group KORVEL  one 16-colour icon, number 1, from the icon text
#                      ("size W H", then H rows: '.' transparent, 0-9 a-f
#                      the 16 standard colours);
#   RCDATA hpcxblack   the text and a terminating zero.
#
# The icon and the text are written as raw data blocks of 16-bit words
# (little-endian), so the script needs no binary file beside it:
#   RT_GROUP_ICON (14): GRPICONDIR {reserved 0, type 1, count 1} and one
#     entry {width, height, colours 16, 0, planes 1, bits 4, bytes, id 1};
#   RT_ICON (3): BITMAPINFOHEADER (40 bytes, height doubled for the two
#     masks, 4 bits), the 16 colours as blue, green, red, 0, then the
#     colour rows and the transparency mask (1 = transparent), both bottom
#     row first, each row padded to 4 bytes.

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

# ------------------------------------------------------------------ menu
file(STRINGS "${MENU}" menu_lines)
set(menu_items "")
foreach(line IN LISTS menu_lines)
  if(line MATCHES "^#" OR line MATCHES "^[ \t]*$")
    continue()
  endif()
  if(NOT line MATCHES "^([0-9]+)[ \t]+(.*)$")
    message(FATAL_ERROR "${MENU}: not a menu item: ${line}")
  endif()
  set(id ${CMAKE_MATCH_1})
  string(REPLACE "\"" "\"\"" item "${CMAKE_MATCH_2}")
  string(APPEND menu_items "  MENUITEM \"${item}\", ${id}\n")
endforeach()

# ------------------------------------------------------------------ icon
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
put(group 1 2)  # its number

# ------------------------------------------------------------------ text
file(READ "${TEXT}" hex HEX)
string(REGEX MATCHALL ".." text_hex "${hex}")
set(text_bytes "")
foreach(b IN LISTS text_hex)
  math(EXPR v "0x${b}")
  list(APPEND text_bytes ${v})
endforeach()
list(APPEND text_bytes 0)

words(icon_data "${icon}")
words(group_data "${group}")
words(text_data "${text_bytes}")

file(WRITE "${OUT}.tmp"
"// Generated by cmake/korvel-rc.cmake from the files under app/resources: edit those.

KORVEL MENU
BEGIN
${menu_items}END

1 3
${icon_data}

KORVEL 14
${group_data}

hpcxblack RCDATA
${text_data}
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
