#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev ser2net
          qt6-base-dev libgl-dev fonts-dejavu-core binutils srecord
          gcc-avr binutils-avr avr-libc
          clang libclang-rt-14-dev llvm cppcheck clang-tidy
          dpkg-dev desktop-file-utils librsvg2-bin nlohmann-json3-dev
          strace  # fault injection into the station's system calls
          postgresql unixodbc unixodbc-dev odbc-postgresql libsqliteodbc)
source "$(dirname "$0")/install_packages.sh"
install_packages "${packages[@]}"
