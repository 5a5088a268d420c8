# The Windows programs, made by CPack beside each other in build-win:
#   m256prog-<version>-win64.zip        m256prog.exe, m256prog-cli.exe, hex2bin.exe and
#                                       README.md at its top (ZIP)
#   m256prog-<version>-win64-setup.exe  the installer of the same files (NSIS, from
#                                       packaging/nsis/NSIS.template.in)
# `cpack` in build-win makes both; the window's program is in them once its target exists.
if(TARGET m256prog)
  install(TARGETS m256prog RUNTIME DESTINATION .)
endif()
install(TARGETS hex2bin RUNTIME DESTINATION .)
if(TARGET m256prog-cli)
  install(TARGETS m256prog-cli RUNTIME DESTINATION .)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_GENERATOR ZIP NSIS)
set(CPACK_PACKAGE_NAME m256prog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME m256prog-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
# The installer's name gets its -setup per generator, when cpack reads this file.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/windows_cpack.cmake)

# The installer: C:\Program Files\m256prog (the 64-bit one), its Uninstall key named the
# same, the menu entry and the Apps & features line named as the window is.
set(CPACK_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_PACKAGE_INSTALL_DIRECTORY m256prog)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY m256prog)
set(CPACK_NSIS_PACKAGE_NAME "Программатор для Mega256")
set(CPACK_NSIS_DISPLAY_NAME "Программатор для Mega256")
if(TARGET m256prog)
  # The Start menu entry starts the window; without it the installer makes no entry.
  set(CPACK_NSIS_DEFINES "!define WINDOW_PROGRAM m256prog.exe")
endif()
include(CPack)
