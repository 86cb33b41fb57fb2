# The house's picture (docs/architecture.dot) from the folders' own
# CMakeLists.txt, so that it says what the build keeps: a box for each
# folder with a ps_may_use line (cmake/Layering.cmake), naming the folder's
# targets (every build's: the text is read, not one build's state), and an
# arrow for each entry of that line: to the folder of a header it may
# include (the headers on the arrow), to a whole folder, or, for "*", to
# the folders of the targets it links (dashed); and a dotted one to the
# folder of a target its build steps run or wait for. The suites, benchmarks and
# fuzz targets, which may use whatever their targets link, are left out.
# Written only when it changes; every build runs it, and `make docs`
# renders it.
#
#   cmake -DROOT=<source tree> -DOUT=<the .dot> -P ArchitectureMap.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/WriteChanged.cmake)

file(GLOB_RECURSE lists RELATIVE ${ROOT} ${ROOT}/*/CMakeLists.txt)
list(FILTER lists EXCLUDE REGEX "^(build|node_modules|tests|bench|fuzz)/")
list(SORT lists)

set(folders)
foreach(list_file IN LISTS lists)
  file(READ ${ROOT}/${list_file} text)
  # What the folder holds: its opening comment, up to the first colon,
  # sentence's end or parenthesis.
  string(REGEX MATCH "^(#[^\n]*\n)+" opening "${text}")
  string(REGEX REPLACE "\n# ?" " " opening "\n${opening}")
  string(REGEX REPLACE "\\. |\\.$" ":" opening "${opening}")
  string(REGEX MATCH "[^:(]+" holds "${opening}")
  string(STRIP "${holds}" holds)
  # The rest without its comments.
  string(REGEX REPLACE "#[^\n]*" "" code "${text}")
  string(REGEX MATCH "ps_may_use\\(([^)]*)\\)" may_use "${code}")
  if(NOT may_use)
    continue()
  endif()
  get_filename_component(folder ${list_file} DIRECTORY)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  list(APPEND folders ${folder})
  set(holds_${id} "${holds}")
  string(REGEX REPLACE "[ \t\n]+" ";" entries "${CMAKE_MATCH_1}")
  list(FILTER entries EXCLUDE REGEX "^$")
  set(entries_${id} "${entries}")
  set(targets_${id})
  string(REGEX MATCHALL "add_(library|executable)\\([A-Za-z0-9_.+-]+" added "${code}")
  foreach(a IN LISTS added)
    string(REGEX REPLACE ".*\\(" "" target "${a}")
    list(APPEND targets_${id} ${target})
    set(folder_of_${target} ${folder})
  endforeach()
  list(REMOVE_DUPLICATES targets_${id})
  set(links_${id})
  string(REGEX MATCHALL "target_link_libraries\\([^)]*\\)" calls "${code}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^target_link_libraries\\([ \t\n]*[^ \t\n]+|\\)$" "" call "${call}")
    string(REGEX REPLACE "[ \t\n]+" ";" words "${call}")
    list(APPEND links_${id} ${words})
  endforeach()
  # The targets its build steps run or wait for (DEPENDS), such as the
  # module the page is built around.
  set(runs_${id})
  string(REGEX MATCHALL "DEPENDS[^)]*" calls "${code}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "[ \t\n]+" ";" words "${call}")
    list(APPEND runs_${id} ${words})
  endforeach()
endforeach()

# A box's text, its lines joined for Graphviz: the folder, what it holds
# (wrapped at about 30 columns), its targets.
function(box_label folder holds targets out)
  string(REPLACE " " ";" words "${holds}")
  set(lines "${folder}/")
  set(line "")
  foreach(w IN LISTS words)
    string(LENGTH "${line} ${w}" n)
    if(line AND n GREATER 30)
      string(APPEND lines "\\n${line}")
      set(line "${w}")
    elseif(line)
      set(line "${line} ${w}")
    else()
      set(line "${w}")
    endif()
  endforeach()
  if(line)
    string(APPEND lines "\\n${line}")
  endif()
  list(JOIN targets ", " t)
  string(APPEND lines "\\n[${t}]")
  string(REPLACE "\"" "\\\"" lines "${lines}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(dot "// Made by the build from each folder's CMakeLists.txt (cmake/ArchitectureMap.cmake):
// edit those, not this. Rendered by `make docs` into architecture.svg.
digraph plasmascape {
  graph [rankdir=TB, fontname=\"DejaVu Sans\", fontsize=11, nodesep=0.35, ranksep=0.45];
  node [shape=box, style=\"rounded,filled\", fillcolor=\"#f4f4f4\", fontname=\"DejaVu Sans\", fontsize=10];
  edge [color=\"#555555\", arrowsize=0.7, fontname=\"DejaVu Sans\", fontsize=9];

")
foreach(folder IN LISTS folders)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  box_label("${folder}" "${holds_${id}}" "${targets_${id}}" label)
  string(APPEND dot "  \"${folder}\" [label=\"${label}\"];\n")
endforeach()
string(APPEND dot "\n")

foreach(folder IN LISTS folders)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  set(to_list)
  foreach(entry IN LISTS entries_${id})
    if(entry STREQUAL "*")
      # Whatever its targets link: the folders of those of ours.
      foreach(link IN LISTS links_${id})
        if(DEFINED folder_of_${link} AND NOT folder_of_${link} STREQUAL folder)
          set(to ${folder_of_${link}})
          string(MAKE_C_IDENTIFIER "${to}" to_id)
          list(APPEND to_list ${to})
          set(linked_${id}_${to_id} TRUE)
        endif()
      endforeach()
    elseif(entry MATCHES "/$")
      string(REGEX REPLACE "/$" "" to "${entry}")
      string(MAKE_C_IDENTIFIER "${to}" to_id)
      list(APPEND to_list ${to})
      set(whole_${id}_${to_id} TRUE)
    else()
      get_filename_component(to ${entry} DIRECTORY)
      get_filename_component(header ${entry} NAME)
      string(MAKE_C_IDENTIFIER "${to}" to_id)
      list(APPEND to_list ${to})
      list(APPEND headers_${id}_${to_id} ${header})
    endif()
  endforeach()
  foreach(target IN LISTS runs_${id})
    if(DEFINED folder_of_${target} AND NOT folder_of_${target} STREQUAL folder)
      set(to ${folder_of_${target}})
      string(MAKE_C_IDENTIFIER "${to}" to_id)
      list(APPEND to_list ${to})
      list(APPEND ran_${id}_${to_id} ${target})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES to_list)
  foreach(to IN LISTS to_list)
    string(MAKE_C_IDENTIFIER "${to}" to_id)
    set(attributes)
    if(whole_${id}_${to_id})
      # The whole folder: no headers to name.
    elseif(headers_${id}_${to_id})
      list(JOIN headers_${id}_${to_id} "\\n" headers)
      set(attributes " [label=\"${headers}\"]")
    elseif(linked_${id}_${to_id})
      set(attributes " [style=dashed]")
    elseif(ran_${id}_${to_id})
      list(REMOVE_DUPLICATES ran_${id}_${to_id})
      list(JOIN ran_${id}_${to_id} "\\n" ran)
      set(attributes " [label=\"${ran}\", style=dotted]")
    endif()
    string(APPEND dot "  \"${folder}\" -> \"${to}\"${attributes};\n")
  endforeach()
endforeach()
string(APPEND dot "}\n")

ps_write_changed(${OUT} "${dot}")
