#!/usr/bin/env bash
# Builds the tool and starts it from the folder that holds it and hex2bin.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target m256prog hex2bin devsim_program
cd build/bin
exec ./m256prog "$@"
