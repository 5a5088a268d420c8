#!/usr/bin/env bash
# Installs the Debian packages the Windows cross build and its tests under Wine need, only
# those that are missing (googletest: the sources the cross build compiles GoogleTest from).
set -euo pipefail
packages=(g++-mingw-w64-x86-64-posix wine wine64 nsis cmake g++ googletest libgtest-dev libgmock-dev
          xvfb xdotool x11-utils fonts-dejavu-core imagemagick)
source "$(dirname "$0")/install_packages.sh"
install_packages "${packages[@]}"
