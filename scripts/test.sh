#!/usr/bin/env bash
# Installs what is missing, builds every target and runs every test: the Linux
# suite under AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows
# suite (mingw-w64 cross build) under wine.
#
# Everything runs with the system's own programs: the PATH holds only the
# system's folders (a program installed by hand elsewhere cannot stand in for
# a missing package) and CMake gets Debian's Python. Before the build,
# scripts/check-tools.py checks that every program the tests, benchmarks and
# scripts start comes from a package of scripts/packages.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
# A compiler launcher from the caller's environment (ccache) stays when the
# system has it.
for v in CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER; do
  if [[ -n ${!v:-} ]] && ! command -v "${!v%% *}" >/dev/null; then unset "$v"; fi
done
scripts/setup.sh
/usr/bin/python3 scripts/check-tools.py
jobs=${KX_JOBS:-$(nproc)}

cmake --preset linux-debug -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build --preset linux-debug -j "$jobs"
ctest --preset linux-debug -j "$jobs"

if [[ "${KX_SKIP_WINDOWS:-0}" != 1 && -x scripts/setup-windows-deps.sh ]]; then
  cmake --preset windows -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
fi
