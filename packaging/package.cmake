# The Debian package, made by CPack from the install rules: build/m256prog_<version>_<arch>.deb
# (`bash scripts/package.sh`), its dependencies taken from the programs' libraries by
# dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME m256prog)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "m256prog maintainers <maintainers@users.noreply.c-seed-fd83451d.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serial programmer for Mega256 microcontroller boards")
set(CPACK_PACKAGE_DESCRIPTION
    "m256prog flashes a firmware image into the application area of a\n"
    "Mega256-class microcontroller through the bootloader on the board's\n"
    "serial line: 992 blocks of 256 bytes, each checked with a CRC-16/MODBUS\n"
    "and retried until the device confirms it, then the start byte and the\n"
    "device's verdict. It takes raw binary images and Intel HEX images, which\n"
    "it converts with the hex2bin.exe converter installed beside it. The\n"
    "package also holds the device simulator devsim.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
include(CPack)
