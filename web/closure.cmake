# Runs Closure Compiler, the command line after the script's name, and
# stops the build on anything it says: its warnings are the build's
# errors, as the compilers' are.
#   cmake -P closure.cmake COMPILER ARGUMENTS...
set(command "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 3 ${last})
  list(APPEND command "${CMAKE_ARGV${i}}")
endforeach()
execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
if(NOT status EQUAL 0 OR NOT said STREQUAL "")
  message(NOTICE "${said}")
  message(FATAL_ERROR "plasmascape: Closure Compiler found the above in the page's JavaScript; mend it so that it compiles without a warning")
endif()
