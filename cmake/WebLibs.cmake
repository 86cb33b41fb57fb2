# zlib, libpng, giflib and libwebp for the browser build: static libraries that
# scripts/build-web-libs makes from Debian's source packages (emscripten
# has no copies of its own offline), as the same imported targets that the
# native build gets from find_package.
set(PLASMASCAPE_WEB_DEPS "${PROJECT_SOURCE_DIR}/build/web-deps" CACHE PATH
    "Folder with include/ and lib/ of zlib, libpng, giflib and libwebp built for the web")

set(_ps_web_include "${PLASMASCAPE_WEB_DEPS}/include")
foreach(_ps_file include/zlib.h include/png.h include/gif_lib.h include/webp/mux.h lib/libz.a lib/libpng16.a
                 lib/libgif.a lib/libwebp.a)
  if(NOT EXISTS "${PLASMASCAPE_WEB_DEPS}/${_ps_file}")
    message(FATAL_ERROR
      "plasmascape: ${PLASMASCAPE_WEB_DEPS}/${_ps_file} is missing; run scripts/build-web-libs "
      "(or make web) to build the web libraries, then configure again")
  endif()
endforeach()

# Imported targets' headers come in as system includes: warnings are for
# our own code.
function(_ps_web_lib target file)
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${PLASMASCAPE_WEB_DEPS}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${_ps_web_include}"
    ${ARGN})
endfunction()

_ps_web_lib(ZLIB::ZLIB libz.a)
_ps_web_lib(PNG::PNG libpng16.a INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
_ps_web_lib(GIF::GIF libgif.a)
_ps_web_lib(WEBP::WEBP libwebp.a)  # the encoder, muxer and animation encoder
