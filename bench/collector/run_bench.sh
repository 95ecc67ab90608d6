#!/usr/bin/env bash
# Unpaced replay of a 1 GB generated capture through korvanix-collector,
# side by side with a plain libpcap read of the same file
# (tcpdump -r FILE -w /dev/null): wall time and peak RSS of each.
# Targets: the collector within 2x of the plain read, peak RSS under 64 MB.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${KX_JOBS:-3}
size=${KX_BENCH_BYTES:-1073741824}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target korvanix-collector traffic-gen >/dev/null
b=build/linux-release
cap=$b/bench/collector-1g.pcapng
table=$(ls protocol/tables/global/*.json | sort | tail -n 1)
if [[ ! -f $cap || $(stat -c %s "$cap") -lt $size ]]; then
  mkdir -p "$(dirname "$cap")"
  "$b/tools/traffic-gen/traffic-gen" --table "$table" --seed 7 --size "$size" --out "$cap" \
    --expected "$cap.expected.json" >/dev/null
fi
times=$(mktemp "${TMPDIR:-/tmp}/kx-collector-bench.XXXXXX")
trap 'rm -f "$times"' EXIT
measure() {  # label, command...
  local label=$1; shift
  /usr/bin/time -f '%e %M' -o "$times" "$@" >/dev/null 2>&1
  read -r wall rss_kb <"$times"
  printf '%-24s wall %7.2f s   peak RSS %7.1f MB\n' "$label" "$wall" "$(echo "$rss_kb / 1024" | bc -l)"
  eval "${label//[^a-z]/_}_wall=$wall; ${label//[^a-z]/_}_rss=$rss_kb"
}
echo "capture: $cap ($(stat -c %s "$cap") bytes)"
cat "$cap" >/dev/null  # both runs read from the page cache
measure tcpdump tcpdump -r "$cap" -w /dev/null
measure collector "$b/bin/korvanix-collector" --replay "$cap"
ratio=$(echo "$collector_wall / $tcpdump_wall" | bc -l)
printf 'collector / tcpdump wall: %.2fx (target <= 2x); collector peak RSS %.1f MB (target < 64 MB)\n' \
  "$ratio" "$(echo "$collector_rss / 1024" | bc -l)"
