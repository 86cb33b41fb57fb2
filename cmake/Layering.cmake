# The layering check: which headers of other folders each folder may
# include, said once in the folder's own CMakeLists.txt and kept by the
# build. The include paths (cmake/PublicHeaders.cmake) already hide what a
# target does not link; this check also closes the side door they leave
# open, a relative "../host/pacer.h", and holds a folder to its list even
# when someone links it to more.
#
#   ps_may_use(<entry>...)
#
# An entry is a header ("pc/pc.h"), a whole folder ("formats/", with the
# folders within it), or "*": whatever the folder's targets link. Folders
# nest: a folder within another that calls ps_may_use is a folder of its
# own, its files checked against its own list and not its parent's. No entry: nothing of the other
# folders. Every build runs cmake/CheckIncludes.cmake over the folder's
# sources and headers when one of them changed; an include past the list
# fails the build with the file, the line and the list. Each library a
# folder defines (ps_headers) waits for its folder's check.
set(PS_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
get_filename_component(PS_ROOT ${PS_ROOT} ABSOLUTE)

function(ps_may_use)
  file(RELATIVE_PATH folder ${PS_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${folder})
  set(globs)
  foreach(ext h hpp inc cpp cc c)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/*.${ext})
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS LIST_DIRECTORIES false ${globs})
  string(REPLACE ";" "," entries "${ARGN}")
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/layering.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PS_ROOT} -DFOLDER=${folder} "-DMAY_USE=${entries}"
            -DSTAMP=${stamp} -P ${PS_ROOT}/cmake/CheckIncludes.cmake
    DEPENDS ${sources} ${PS_ROOT}/cmake/CheckIncludes.cmake
    COMMENT "Checking what ${folder}/ includes"
    VERBATIM)
  add_custom_target(ps_layering_${name} ALL DEPENDS ${stamp})
  # For the probes (tests/CMakeLists.txt): the same list, read back.
  set_property(GLOBAL PROPERTY PS_MAY_USE_${name} "${entries}")
endfunction()
