#!/usr/bin/env bash
# Installs what is missing, builds the release programs and replays the
# generated sample capture through the collector: with a display at its
# recorded pace, followed by tessarwind; without one as fast as it can, ending
# with the collector's totals.
set -euo pipefail
cd "$(dirname "$0")/.."
KX_SKIP_WINDOWS=1 scripts/setup.sh
jobs=${KX_JOBS:-$(nproc)}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs"
# The sample capture is made at build time; make sure it exists.
cmake --build --preset linux-release -j "$jobs" --target korvanix-collector sample
bin=build/linux-release/bin
sample=build/linux-release/sample/sample.pcapng
if [[ -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
  # No display: the replay at full speed, then its totals.
  exec "$bin/korvanix-collector" --replay "$sample"
fi
# With a display: the collector replays the sample at its recorded pace and
# serves its pipes; tessarwind follows it until the user quits it.
"$bin/korvanix-collector" --replay "$sample" --ritmo-real &
collector=$!
trap 'kill "$collector" 2>/dev/null || true' EXIT
"$bin/tessarwind"
