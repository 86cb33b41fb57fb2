# 64-bit Windows from Debian's mingw-w64 (g++-mingw-w64-x86-64-posix): the
# posix-threads flavour of GCC, since the default win32 one has no
# std::thread, std::mutex or std::condition_variable in GCC 12.
#
# The libraries are the ones scripts/build-windows-libs builds from
# Debian's source packages, in build/windows-deps (the environment variable
# PLASMASCAPE_WINDOWS_DEPS names another folder); find_package and
# find_library look there and in the compiler's own tree only, never in
# the build machine's /usr.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_ps_triple x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER ${_ps_triple}-gcc-posix)
find_program(CMAKE_CXX_COMPILER ${_ps_triple}-g++-posix)
find_program(CMAKE_RC_COMPILER ${_ps_triple}-windres)
if(NOT CMAKE_C_COMPILER OR NOT CMAKE_CXX_COMPILER OR NOT CMAKE_RC_COMPILER)
  message(FATAL_ERROR
    "plasmascape: ${_ps_triple}-g++-posix or ${_ps_triple}-windres is missing; "
    "run scripts/install-deps windows, then configure again")
endif()

if(DEFINED ENV{PLASMASCAPE_WINDOWS_DEPS})
  set(_ps_windows_deps "$ENV{PLASMASCAPE_WINDOWS_DEPS}")
else()
  get_filename_component(_ps_windows_deps "${CMAKE_CURRENT_LIST_DIR}/../../build/windows-deps" ABSOLUTE)
endif()

set(CMAKE_FIND_ROOT_PATH "${_ps_windows_deps}" /usr/${_ps_triple})
# Programs are the build machine's; headers, libraries and packages the
# target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
