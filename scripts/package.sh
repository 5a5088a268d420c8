#!/usr/bin/env bash
# Builds the Debian package build/m256prog_<version>_<arch>.deb from a release build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
(cd build && cpack -G DEB)
