# Draws the program's own libraries and the libraries each links directly,
# from the graph cmake --graphviz wrote of the build (GRAPH) and the folder
# of each library (FOLDERS, written by LibraryFolders.cmake), to OUT (-P
# script). A library that links Qt6::Widgets, directly or through another of
# ours, is grey: it may show widgets; the white ones show nothing. Lines are
# sorted, so that the same build always gives the same text.
cmake_minimum_required(VERSION 3.25)
file(STRINGS "${GRAPH}" edges REGEX "// [^ ]+ -> [^ ]+$")
set(links "")
foreach(line IN LISTS edges)
  string(REGEX REPLACE ".*// ([^ ]+) -> ([^ ]+)$" "\\1;\\2" pair "${line}")
  list(APPEND links "${pair}")
endforeach()

# Each library's direct links, as variables to_<library>.
set(libraries "")
list(LENGTH links n)
set(i 0)
while(i LESS n)
  math(EXPR j "${i} + 1")
  list(GET links ${i} from)
  list(GET links ${j} to)
  if(from MATCHES "^mf_")
    list(APPEND libraries ${from})
    list(APPEND to_${from} ${to})
    if(to MATCHES "^mf_")
      list(APPEND libraries ${to})
    endif()
  endif()
  math(EXPR i "${i} + 2")
endwhile()
list(REMOVE_DUPLICATES libraries)
list(SORT libraries)

file(STRINGS "${FOLDERS}" folder_lines)
foreach(line IN LISTS folder_lines)
  string(REGEX REPLACE "^([^ ]+) (.*)$" "\\1;\\2" pair "${line}")
  list(GET pair 0 library)
  list(GET pair 1 folder_${library})
endforeach()

set(nodes "")
set(arrows "")
foreach(library IN LISTS libraries)
  # Whether Qt6::Widgets is in the library's closure through our libraries.
  set(shows FALSE)
  set(seen "")
  set(todo ${library})
  while(todo)
    list(POP_FRONT todo item)
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item STREQUAL "Qt6::Widgets")
      set(shows TRUE)
    elseif(item MATCHES "^mf_")
      list(APPEND todo ${to_${item}})
    endif()
  endwhile()
  if(NOT DEFINED folder_${library})
    message(FATAL_ERROR "no folder known for ${library} (${FOLDERS})")
  endif()
  set(style "")
  if(shows)
    set(style ", style = filled, fillcolor = lightgrey")
  endif()
  string(APPEND nodes "  \"${library}\" [ label = \"${folder_${library}}/\\n${library}\"${style} ];\n")
  set(direct ${to_${library}})
  list(SORT direct)
  foreach(to IN LISTS direct)
    if(to MATCHES "^mf_")
      string(APPEND arrows "  \"${library}\" -> \"${to}\";\n")
    endif()
  endforeach()
endforeach()

file(WRITE "${OUT}"
  "// The program's libraries, each above those it links, drawn from the build by\n"
  "// scripts/libraries-graph. Grey: links the widgets; white: shows nothing.\n"
  "digraph libraries {\n"
  "  node [ shape = box, fontname = \"sans-serif\", fontsize = 11 ];\n"
  "${nodes}${arrows}}\n")
