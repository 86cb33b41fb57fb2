# The seam, kept by the build: each folder is one library, and only the
# headers it names as public are visible to the targets that link it.
#
#   ps_headers(<target> PUBLIC|PRIVATE|INTERFACE <header>...)
#
# links each header of the calling folder into
# build/include/<target>.<visibility>/<folder>/ and puts that directory on
# the target's include path with the given visibility, so that
# `#include "<folder>/<header>"` works where the target is linked and
# nowhere else. The project root is on no one's include path: a program
# unit that includes a host, format or command-line header fails to build.
function(ps_headers target visibility)
  string(TOLOWER ${visibility} kind)
  set(root ${PROJECT_BINARY_DIR}/include/${target}.${kind})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(header ${ARGN})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${folder}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${visibility} ${root})
  # Built only once its folder's includes are checked (cmake/Layering.cmake):
  # a folder that defines a library says what it may use.
  string(REPLACE "/" "_" check ${folder})
  add_dependencies(${target} ps_layering_${check})
endfunction()
