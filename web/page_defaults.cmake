# index.html with each of its @NAME@ marks replaced by the default of that
# name the page shows (kPageDefaults of the page's parameters, which the
# build makes from the option table: cli/option_files.cpp). A mark the
# parameters do not give stops the build.
#   cmake -DIN=<index.html> -DPARAMETERS=<page-parameters.js> -DOUT=<file> -P page_defaults.cmake
file(READ ${IN} page)
file(STRINGS ${PARAMETERS} defaults REGEX "^const kPageDefaults = ")
string(REGEX MATCHALL "@[a-z][a-z-]*@" marks "${page}")
list(REMOVE_DUPLICATES marks)
foreach(mark IN LISTS marks)
  string(REGEX REPLACE "^@(.*)@$" "\\1" name "${mark}")
  if(NOT defaults MATCHES "'${name}': ([0-9]+)")
    message(FATAL_ERROR "plasmascape: web/index.html shows ${mark}, which is no default of the page's parameters (kPageDefaults, cli/option_files.cpp); name one of them or add it there")
  endif()
  string(REPLACE "${mark}" "${CMAKE_MATCH_1}" page "${page}")
endforeach()
file(WRITE ${OUT} "${page}")
