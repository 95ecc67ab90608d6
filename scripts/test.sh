#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test: the Linux
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows
# suite (mingw-w64 cross build) under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=${KX_JOBS:-$(nproc)}

cmake --preset linux-debug >/dev/null
cmake --build --preset linux-debug -j "$jobs"
ctest --preset linux-debug -j "$jobs"

if [[ "${KX_SKIP_WINDOWS:-0}" != 1 && -x scripts/setup-windows-deps.sh ]]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
fi
