# The layering check of one folder (cmake/Layering.cmake runs it at every
# build where a file of the folder changed):
#
#   cmake -DROOT=<source tree> -DFOLDER=<folder> -DMAY_USE=<entry>,...
#         [-DFILES=<file>,... -DAS=<folder>] [-DSTAMP=<file>] -P CheckIncludes.cmake
#
# Reads every #include of the folder's sources and headers (or of FILES,
# each read as if it were a file of the folder AS) and resolves it as the
# compiler would: a quoted name next to the including file first, then from
# the top of the tree. Folders nest: a file belongs to the nearest folder
# above it whose CMakeLists.txt says what it may use (ps_may_use), so the
# files of a folder within this one are that folder's, checked against its
# own list. A header of the same folder is always fine. A
# header of another folder must be named by its path from the top, never
# by a relative one ("../host/pacer.h"), and must be on MAY_USE: a header
# ("pc/pc.h"), a whole folder ("formats/", which takes in the folders
# within it), or "*" for whatever the
# folder's targets link (the include paths decide, cmake/PublicHeaders.cmake).
# Names that are not files of the tree (the standard library, libpng, the
# test suites' own include path) are left to the compiler, and an include
# whose name is a macro is refused, since no one could check it.
cmake_policy(VERSION 3.25)

string(REPLACE "," ";" may_use "${MAY_USE}")

# The folder a file of the tree belongs to (its path from the top): the
# nearest one at or above the file's directory whose CMakeLists.txt calls
# ps_may_use, or the top directory's first component when none does.
function(ps_folder_of dir out)
  file(RELATIVE_PATH relative ${ROOT} ${dir})
  set(probe "${relative}")
  while(NOT probe STREQUAL "")
    if(NOT DEFINED ps_room_${probe})
      set(room OFF)
      if(EXISTS ${ROOT}/${probe}/CMakeLists.txt)
        file(STRINGS ${ROOT}/${probe}/CMakeLists.txt calls REGEX "^[ \t]*ps_may_use\\(")
        if(calls)
          set(room ON)
        endif()
      endif()
      set(ps_room_${probe} ${room} PARENT_SCOPE)
      set(ps_room_${probe} ${room})
    endif()
    if(ps_room_${probe})
      set(${out} "${probe}" PARENT_SCOPE)
      return()
    endif()
    if(NOT probe MATCHES "/")
      break()
    endif()
    string(REGEX REPLACE "/[^/]*$" "" probe "${probe}")
  endwhile()
  string(REGEX REPLACE "/.*" "" first "${relative}")
  set(${out} "${first}" PARENT_SCOPE)
endfunction()
if(FILES)
  string(REPLACE "," ";" files "${FILES}")
  set(place ${ROOT}/${AS})
else()
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       ${ROOT}/${FOLDER}/*.h ${ROOT}/${FOLDER}/*.hpp ${ROOT}/${FOLDER}/*.inc
       ${ROOT}/${FOLDER}/*.cpp ${ROOT}/${FOLDER}/*.cc ${ROOT}/${FOLDER}/*.c)
  # The files of a folder within this one that says what it may use are
  # that folder's own.
  set(own)
  foreach(file IN LISTS files)
    get_filename_component(dir ${file} DIRECTORY)
    ps_folder_of(${dir} owner)
    if(owner STREQUAL FOLDER)
      list(APPEND own ${file})
    endif()
  endforeach()
  set(files ${own})
  set(place "")
  set(AS ${FOLDER})
endif()
if(may_use STREQUAL "")
  set(shown_list "nothing of the other folders")
else()
  string(REPLACE ";" " " shown_list "${may_use}")
endif()

set(faults 0)
foreach(file IN LISTS files)
  if(place)
    get_filename_component(name ${file} NAME)
    set(dir ${place})
    set(shown ${AS}/${name})
  else()
    get_filename_component(dir ${file} DIRECTORY)
    file(RELATIVE_PATH shown ${ROOT} ${file})
  endif()
  file(STRINGS ${file} lines)
  set(line_number 0)
  foreach(line IN LISTS lines)
    math(EXPR line_number "${line_number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*(include|include_next|import)([^a-z_0-9].*)?$")
      continue()
    endif()
    set(where "plasmascape: ${shown}:${line_number}")
    set(rest "${CMAKE_MATCH_2}")
    if(rest MATCHES "^[ \t]*\"([^\"]+)\"")
      set(quoted ON)
    elseif(rest MATCHES "^[ \t]*<([^>]+)>")
      set(quoted OFF)
    else()
      message(NOTICE "${where} includes a header named by a macro; name the header itself")
      math(EXPR faults "${faults} + 1")
      continue()
    endif()
    set(written "${CMAKE_MATCH_1}")

    # Where the compiler finds it in the tree, if it is a file of the tree.
    set(relative OFF)
    if(IS_ABSOLUTE "${written}")
      set(found "${written}")
    elseif(quoted AND EXISTS "${dir}/${written}")
      set(found "${dir}/${written}")
      set(relative ON)
    elseif(EXISTS "${ROOT}/${written}")
      set(found "${ROOT}/${written}")
    else()
      continue()
    endif()
    get_filename_component(found "${found}" REALPATH)
    if(IS_DIRECTORY "${found}")
      continue()
    endif()
    file(RELATIVE_PATH header ${ROOT} "${found}")
    if(header MATCHES "^\\.\\./")
      if(relative OR IS_ABSOLUTE "${written}")
        message(NOTICE "${where} includes \"${written}\", a file outside the tree; "
                       "include the library's header by its own name")
        math(EXPR faults "${faults} + 1")
      endif()
      continue()
    endif()
    get_filename_component(header_dir "${found}" DIRECTORY)
    ps_folder_of(${header_dir} folder)
    if(folder STREQUAL AS)
      continue()
    endif()

    set(allowed OFF)
    if("*" IN_LIST may_use OR header IN_LIST may_use)
      set(allowed ON)
    endif()
    # The header's folder, or a folder it is within.
    set(within "${folder}")
    while(NOT allowed AND NOT within STREQUAL "")
      if("${within}/" IN_LIST may_use)
        set(allowed ON)
      elseif(within MATCHES "/")
        string(REGEX REPLACE "/[^/]*$" "" within "${within}")
      else()
        set(within "")
      endif()
    endwhile()
    if(NOT allowed)
      message(NOTICE "${where} includes \"${written}\" (${header}), which ${AS}/ may not use; "
                     "it may use ${shown_list} (the list is in ${AS}/CMakeLists.txt)")
      math(EXPR faults "${faults} + 1")
    elseif(relative OR IS_ABSOLUTE "${written}")
      message(NOTICE "${where} includes \"${written}\" by a path that leaves ${AS}/; "
                     "write #include \"${header}\"")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "plasmascape: ${AS}/ includes ${faults} header(s) past its folder's list; "
                      "fix the lines above")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
