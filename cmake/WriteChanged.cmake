# ps_write_changed(PATH CONTENT): writes CONTENT to PATH only when it is
# not already what PATH holds, so that what depends on the file is not
# made again for nothing. For configure steps and for scripts (-P) alike;
# unlike file(CONFIGURE), it leaves ${...} and @...@ in CONTENT as they are.
function(ps_write_changed path content)
  set(before "")
  if(EXISTS ${path})
    file(READ ${path} before)
  endif()
  if(NOT before STREQUAL content)
    file(WRITE ${path} "${content}")
  endif()
endfunction()
