# The Windows exe's own resources and what a Windows user downloads.
# Included by cli/CMakeLists.txt when WIN32, once the plasmascape target
# exists:
# - the icon (dist/icons/hicolor's PNGs in one .ico, made by
#   packaging/windows/make-ico.py with Pillow) and the version information
#   (packaging/windows/plasmascape.rc.in), linked into the exe;
# - no link time in the exe's header, so that the same sources give the
#   same exe;
# - the target windows-package: packaging/windows/package makes
#   package/plasmascape-VERSION-win64.zip and
#   package/plasmascape-VERSION-win64-setup.exe in the build folder, of the
#   exe and PS_WINDOWS_DLLS, the DLLs it loads (set beside the target).
get_filename_component(ps_windows_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(ps_windows_packaging ${ps_windows_root}/packaging/windows)

# Debian's python3 with Pillow (another python3 earlier on the PATH may lack it).
find_program(PS_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(PS_PYTHON3 python3)
execute_process(COMMAND ${PS_PYTHON3} -c "import PIL" RESULT_VARIABLE ps_no_pillow
                OUTPUT_QUIET ERROR_QUIET)
if(NOT PS_PYTHON3 OR ps_no_pillow)
  message(FATAL_ERROR "plasmascape: the exe's icon needs python3 with Pillow (python3-pil); "
                      "run scripts/install-deps windows, then configure again")
endif()

file(GLOB ps_icon_pngs ${ps_windows_root}/dist/icons/hicolor/*/apps/plasmascape.png)
set(PS_WINDOWS_ICON ${PROJECT_BINARY_DIR}/packaging/plasmascape.ico)
add_custom_command(
  OUTPUT ${PS_WINDOWS_ICON}
  COMMAND ${PS_PYTHON3} ${ps_windows_packaging}/make-ico.py ${PS_WINDOWS_ICON} ${ps_icon_pngs}
  DEPENDS ${ps_windows_packaging}/make-ico.py ${ps_icon_pngs}
  COMMENT "Making the exe's icon from dist/icons"
  VERBATIM)
add_custom_target(ps_windows_icon DEPENDS ${PS_WINDOWS_ICON})

# The copyright line of LICENSE, and its holder as the company.
file(STRINGS ${ps_windows_root}/LICENSE PS_WINDOWS_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\([cC]\\) [0-9, -]+ " "" PS_WINDOWS_COMPANY "${PS_WINDOWS_COPYRIGHT}")
if(NOT PS_WINDOWS_COPYRIGHT OR PS_WINDOWS_COMPANY STREQUAL PS_WINDOWS_COPYRIGHT)
  message(FATAL_ERROR "plasmascape: LICENSE has no line 'Copyright (c) YEAR HOLDER' for the exe's "
                      "version information; put it back")
endif()
set(ps_rc ${PROJECT_BINARY_DIR}/packaging/plasmascape.rc)
configure_file(${ps_windows_packaging}/plasmascape.rc.in ${ps_rc} @ONLY)

target_sources(plasmascape PRIVATE ${ps_rc})
set_source_files_properties(${ps_rc} PROPERTIES OBJECT_DEPENDS ${PS_WINDOWS_ICON})
add_dependencies(plasmascape ps_windows_icon)
target_link_options(plasmascape PRIVATE -Wl,--no-insert-timestamp)

if(DEFINED ENV{PLASMASCAPE_WINDOWS_DEPS})
  set(ps_windows_deps "$ENV{PLASMASCAPE_WINDOWS_DEPS}")
else()
  set(ps_windows_deps ${ps_windows_root}/build/windows-deps)
endif()
add_custom_target(windows-package
  COMMAND ${ps_windows_packaging}/package $<TARGET_FILE:plasmascape> ${PS_WINDOWS_ICON}
          ${ps_windows_deps} ${PROJECT_VERSION} ${PROJECT_BINARY_DIR}/package ${PS_WINDOWS_DLLS}
  DEPENDS plasmascape ${PS_WINDOWS_ICON}
  COMMENT "Making the Windows zip and installer"
  VERBATIM)
