#!/usr/bin/env bash
# Unpaced replay of generated captures through korvanix-collector, side by
# side with a plain libpcap walk of the same file (bench_pcap_walk: every
# packet through pcap_next_ex), for captures of 100 MB, 300 MB and 1 GB
# (KX_BENCH_SIZES). Each pair runs KX_BENCH_RUNS times (default 5),
# interleaved, from the page cache; the medians of the wall time and of the
# processor time (user + system) and their ratios are printed. On a busy
# machine the processor times are the figures to compare. Target: the replay
# within 2x of the walk.
#
# KX_BENCH_COLLECTOR runs another collector binary (for example one built
# before a change) against the same captures and walk, printed beside it.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=${KX_JOBS:-3}
runs=${KX_BENCH_RUNS:-5}
sizes=${KX_BENCH_SIZES:-100M 300M 1G}
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target korvanix-collector traffic-gen bench_pcap_walk >/dev/null
b=build/linux-release
collectors=("$b/bin/korvanix-collector")
[[ -n ${KX_BENCH_COLLECTOR:-} ]] && collectors+=("$KX_BENCH_COLLECTOR")
table=$(ls "$PWD"/protocol/tables/global/*.json | sort | tail -n 1)

measure() {  # command...: "wall cpu" in seconds
  local TIMEFORMAT='%R %U %S' out
  out=$({ time "$@" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' <<<"$out"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for size in $sizes; do
  cap=$b/bench/replay-$size.pcapng
  if [[ ! -f $cap ]]; then
    mkdir -p "$(dirname "$cap")"
    "$b/tools/traffic-gen/traffic-gen" --table "$table" --seed 7 --size "$size" --out "$cap" >/dev/null
  fi
  cat "$cap" >/dev/null  # every run reads from the page cache
  declare -A wall=() cpu=()
  for _ in $(seq "$runs"); do
    read -r w c < <(measure "$b/bench/replay/bench_pcap_walk" "$cap")
    wall[walk]+="$w "
    cpu[walk]+="$c "
    for i in "${!collectors[@]}"; do
      read -r w c < <(measure "${collectors[$i]}" --replay "$cap" --tabela "$table")
      wall[$i]+="$w "
      cpu[$i]+="$c "
    done
  done
  mw=$(tr ' ' '\n' <<<"${wall[walk]}" | grep . | median)
  mc=$(tr ' ' '\n' <<<"${cpu[walk]}" | grep . | median)
  printf '%-5s %5.0f MB  pcap walk: wall %6.3f s, cpu %6.3f s\n' "$size" "$(echo "$(stat -L -c %s "$cap") / 1048576" | bc -l)" "$mw" "$mc"
  for i in "${!collectors[@]}"; do
    rw=$(tr ' ' '\n' <<<"${wall[$i]}" | grep . | median)
    rc=$(tr ' ' '\n' <<<"${cpu[$i]}" | grep . | median)
    printf '      %s: wall %6.3f s (%.2fx the walk), cpu %6.3f s (%.2fx the walk); target <= 2x\n' \
      "${collectors[$i]}" "$rw" "$(echo "$rw / $mw" | bc -l)" "$rc" "$(echo "$rc / $mc" | bc -l)"
  done
  unset wall cpu
done
