#!/usr/bin/env bash
# Installs what is missing, builds the release programs and replays a generated
# capture through the collector: with a display the raid scene (every view of
# tessarwind and the overlay has something to show) at its recorded pace,
# followed by tessarwind; without one the sample capture as fast as it can,
# ending with the collector's totals.
set -euo pipefail
cd "$(dirname "$0")/.."
KX_SKIP_WINDOWS=1 scripts/setup.sh
jobs=${KX_JOBS:-$(nproc)}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs"
# The sample captures are made at build time; make sure they exist.
cmake --build --preset linux-release -j "$jobs" --target korvanix-collector sample
bin=build/linux-release/bin
sample=build/linux-release/sample/sample.pcapng
scene=build/linux-release/sample/raid.pcapng
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  # No display: the replay at full speed, then its totals.
  exec "$bin/korvanix-collector" --replay "$sample"
fi
# With a display: the collector replays the raid scene at its recorded pace and
# serves its pipes; tessarwind follows it until the user quits it.
"$bin/korvanix-collector" --replay "$scene" --ritmo-real &
collector=$!
trap 'kill "$collector" 2>/dev/null || true' EXIT
"$bin/tessarwind"
