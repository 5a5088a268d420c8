# The Windows programs as a zip: build-win/m256prog-<version>-win64.zip holds
# m256prog-cli.exe, hex2bin.exe and README.md at its top, made by CPack's ZIP generator.
install(TARGETS hex2bin RUNTIME DESTINATION .)
if(TARGET m256prog-cli)
  install(TARGETS m256prog-cli RUNTIME DESTINATION .)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME m256prog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME m256prog-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
