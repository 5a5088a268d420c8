# Read by cpack once for each generator it runs (CPACK_PROJECT_CONFIG_FILE): the installer
# is m256prog-<version>-win64-setup.exe beside the zip's m256prog-<version>-win64.zip.
if(CPACK_GENERATOR STREQUAL "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
endif()
