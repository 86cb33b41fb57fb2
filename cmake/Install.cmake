# What installing puts on a system, from dist/: the binary, the man page,
# the desktop entry and its icons, the AppStream metainfo, the shell
# completions (made from the option table), an example key script, the
# copyright and the changelog.
# `cmake --install` copies them under CMAKE_INSTALL_PREFIX (/usr/local by
# default); CPack makes the same tree into a .deb under /usr (`make package`).
# The README's Install section lists the tree, and a test holds it to that.
include(GNUInstallDirs)

# The application's id: the desktop entry's and the metainfo's file names.
set(PS_APP_ID example.plasmascape.Plasmascape)
set(PS_DIST ${PROJECT_SOURCE_DIR}/dist)

# zsh has no one folder for completions: Debian's zsh reads vendor-completions
# under /usr, and site-functions under /usr/local, as zsh itself does.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(ps_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
else()
  set(ps_zsh_default ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
endif()
set(PLASMASCAPE_ZSH_COMPLETIONDIR ${ps_zsh_default} CACHE STRING
    "Folder of the zsh completion, relative to the prefix")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The man page and the changelog are installed compressed, as man and
# Debian's tools expect; -n keeps the time stamp out, so the same source
# gives the same file.
set(ps_gz_dir ${PROJECT_BINARY_DIR}/dist)
set(ps_gz)
foreach(name plasmascape.6 changelog)
  add_custom_command(
    OUTPUT ${ps_gz_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ps_gz_dir}
    COMMAND gzip -9n -c ${PS_DIST}/${name} > ${ps_gz_dir}/${name}.gz
    DEPENDS ${PS_DIST}/${name}
    COMMENT "Compressing dist/${name}"
    VERBATIM)
  list(APPEND ps_gz ${ps_gz_dir}/${name}.gz)
endforeach()
# The shell completions are made from the option table (cli/option_files.cpp).
set(ps_completions ${ps_gz_dir}/completions)
set(ps_completion_files)
foreach(shell_file bash:plasmascape.bash zsh:_plasmascape fish:plasmascape.fish)
  string(REPLACE ":" ";" shell_file ${shell_file})
  list(GET shell_file 0 shell)
  list(GET shell_file 1 file)
  add_custom_command(
    OUTPUT ${ps_completions}/${file}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ps_completions}
    COMMAND ps_option_files ${shell} > ${ps_completions}/${file}
    DEPENDS ps_option_files
    COMMENT "Making the ${shell} completion from the option table"
    VERBATIM)
  list(APPEND ps_completion_files ${ps_completions}/${file})
endforeach()
add_custom_target(ps_dist_files ALL DEPENDS ${ps_gz} ${ps_completion_files})
# A build of the program alone (`make run`) can be installed as it is.
add_dependencies(plasmascape ps_dist_files)

install(TARGETS plasmascape RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ps_gz_dir}/plasmascape.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PS_DIST}/${PS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PS_DIST}/${PS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PS_DIST}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${ps_completions}/plasmascape.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME plasmascape)
install(FILES ${ps_completions}/_plasmascape DESTINATION ${PLASMASCAPE_ZSH_COMPLETIONDIR})
install(FILES ${ps_completions}/plasmascape.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PS_DIST}/copyright ${ps_gz_dir}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/flight.txt DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The .deb: its dependencies come from the binary's libraries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plasmascape)
set(CPACK_PACKAGE_VENDOR "The plasmascape developers")
set(CPACK_PACKAGE_CONTACT "The plasmascape developers <developers@plasmascape.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fractal-landscape viewer")
set(CPACK_PACKAGE_DESCRIPTION
    "plasmascape shows a plasma height map as a perspective wire-frame mesh in a\n"
    "320 x 200, 256-colour frame, flown over with held keys. It keeps the exact\n"
    "behaviour of its classic PC version: the same terrain for the same seed and\n"
    "the same pixels in every frame.\n"
    "\n"
    "It runs in a window, or headless for scripts, writing frames as PNG files,\n"
    "flights as key scripts that replay pixel for pixel, and clips as animated\n"
    "GIF or lossless WebP files or MP4 and WebM videos; its pictures carry the\n"
    "flight that made them.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_HOMEPAGE_URL "https://plasmascape.example/")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# And the libraries it opens at run time, which dpkg-shlibdeps cannot see:
# SDL2 for the window (2.0.12 for its scale modes), libpng for PNG files,
# giflib for GIF clips (5.1 for EGifCloseFile's error), libwebpmux (and the
# libwebp it brings) for WebP clips (host/window/sdl_loader.cpp,
# formats/png_loader.cpp, formats/gif_loader.cpp, formats/webp_loader.cpp).
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-2.0-0 (>= 2.0.12), libpng16-16 | libpng16-16t64, libgif7 (>= 5.1), libwebpmux3 (>= 1.2)")
# FFmpeg 5.1's libraries for the video clips (formats/video_loader.cpp):
# only recommended, as a run that writes no video never opens them, and one
# that does without them says what to install.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libavformat59, libavcodec59")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
