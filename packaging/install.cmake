# Where `cmake --install` and the package put things, the way Debian lays out a desktop
# tool: the commands on the PATH under bin/, the programs with the converter and the
# simulator beside them in lib/m256prog/ (the window and the command line take hex2bin.exe
# from there), the menu entry, the icons, the manual page, and the README with the
# copyright file and the changelog.
include(GNUInstallDirs)
set(M256_INSTALL_PROGRAMDIR "lib/m256prog" CACHE STRING
    "Folder under the prefix for the programs, the converter and the simulator")
file(RELATIVE_PATH M256_LAUNCHER_TO_PROGRAMS
     "/${CMAKE_INSTALL_BINDIR}" "/${M256_INSTALL_PROGRAMDIR}")

if(TARGET m256prog)
  configure_file(${CMAKE_SOURCE_DIR}/app/m256prog.sh.in
                 ${CMAKE_BINARY_DIR}/packaging/m256prog @ONLY)
  # The 48 px icon is drawn from the scalable one at build time.
  find_program(M256_RSVG_CONVERT rsvg-convert REQUIRED)
  set(icon_png ${CMAKE_BINARY_DIR}/packaging/48x48/m256prog.png)
  add_custom_command(
    OUTPUT ${icon_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging/48x48
    COMMAND ${M256_RSVG_CONVERT} -w 48 -h 48 -o ${icon_png} ${CMAKE_SOURCE_DIR}/packaging/m256prog.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/m256prog.svg
    COMMENT "Drawing the 48 px icon")
  add_custom_target(m256prog_icon ALL DEPENDS ${icon_png})
endif()

# Debian keeps manual pages and the changelog compressed (gzip -n: no name or time stamp
# inside, so the same sources give the same package).
function(m256_gzip source target)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_BINARY_DIR}/packaging/gz/${name})
  add_custom_command(
    OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${source})
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
endfunction()
m256_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog m256prog_changelog)
if(TARGET m256prog)
  m256_gzip(${CMAKE_SOURCE_DIR}/packaging/m256prog.1 m256prog_manual)
endif()

# The rules are written once every folder has been read, so a program whose folder is added
# after this file still gets its rule.
function(m256_install_rules)
  install(TARGETS hex2bin devsim_program RUNTIME DESTINATION ${M256_INSTALL_PROGRAMDIR})
  if(TARGET m256prog)
    install(TARGETS m256prog RUNTIME DESTINATION ${M256_INSTALL_PROGRAMDIR})
    install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/m256prog DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/m256prog.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
    install(FILES ${CMAKE_SOURCE_DIR}/packaging/m256prog.svg
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/48x48/m256prog.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/48x48/apps)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/gz/m256prog.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
  if(TARGET m256prog-cli)
    # The command line finds the converter beside its own file with links resolved, so the
    # PATH gets a relative link to it.
    install(TARGETS m256prog-cli RUNTIME DESTINATION ${M256_INSTALL_PROGRAMDIR})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)  # a build without the window has none yet
    file(CREATE_LINK ${M256_LAUNCHER_TO_PROGRAMS}/m256prog-cli
         ${CMAKE_BINARY_DIR}/packaging/m256prog-cli SYMBOLIC)
    install(FILES ${CMAKE_BINARY_DIR}/packaging/m256prog-cli DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(EXISTS ${CMAKE_SOURCE_DIR}/cli/m256prog-cli.1)
      m256_gzip(${CMAKE_SOURCE_DIR}/cli/m256prog-cli.1 m256prog_cli_manual)
      install(FILES ${CMAKE_BINARY_DIR}/packaging/gz/m256prog-cli.1.gz
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
                ${CMAKE_BINARY_DIR}/packaging/gz/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/lintian-overrides
          DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME m256prog)
endfunction()
cmake_language(DEFER CALL m256_install_rules)
