#!/usr/bin/env bash
# Installs what is missing, builds the release programs and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
KX_SKIP_WINDOWS=1 scripts/setup.sh
jobs=${KX_JOBS:-$(nproc)}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs"
if [[ -x build/linux-release/apps/collector/korvanix-collector && -f build/linux-release/sample/sample.pcapng ]]; then
  exec build/linux-release/apps/collector/korvanix-collector --replay build/linux-release/sample/sample.pcapng
fi
echo "run: the collector is not built yet; the libraries and their tests are."
