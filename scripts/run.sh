#!/usr/bin/env bash
# Installs what is missing, builds the release programs and replays the
# generated sample capture through the collector, which prints its totals.
set -euo pipefail
cd "$(dirname "$0")/.."
KX_SKIP_WINDOWS=1 scripts/setup.sh
jobs=${KX_JOBS:-$(nproc)}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs"
# The sample capture is made at build time; make sure it exists.
cmake --build --preset linux-release -j "$jobs" --target korvanix-collector sample
exec build/linux-release/bin/korvanix-collector --replay build/linux-release/sample/sample.pcapng
