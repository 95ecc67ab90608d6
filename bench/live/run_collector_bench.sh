#!/usr/bin/env bash
# CPU time of the whole korvanix-collector process in live capture (release
# build), from /proc/<pid>/stat (utime + stime, every thread, also the ones
# that have ended), in phases of KX_BENCH_SECONDS (default 60) each:
#   1. no game: the collector waits for the game;
#   2. no game traffic: the game holds its connection but the server is silent
#      (the 10 s watchdog reopens the capture meanwhile);
#   3. generated game traffic at each rate of KX_BENCH_RATES game messages per
#      second (default "2000 10000": a busy raid is about 1,000 messages per
#      second from the server), with each number of event-pipe clients of
#      KX_BENCH_CLIENTS (default "0 1 2 4"; the desktop application and the
#      overlay make two). Each client is a `pipe-probe delays`, which reports
#      how long after its packet's capture each event arrived.
# KX_BENCH_COLLECTOR measures another collector binary (an earlier build) with
# this build's tools.
# Target for phases 1 and 2: 0.0 % of a core within measurement noise.
# The table: rate, clients, % of one core, microseconds of CPU per game
# message, and the clients' delays (median of their medians, worst p99), ms.
#
# Like the live end-to-end test it runs in two network namespaces of its own
# joined by a veth pair (10.x addresses, nothing on the host's interfaces):
# game-server in one, the collector, the pipe clients and a client process
# named "Varo2.exe" in the other. Needs root. Everything is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${KX_BENCH_SECONDS:-60}
rates=${KX_BENCH_RATES:-${KX_BENCH_RATE:-2000 10000}}
client_counts=${KX_BENCH_CLIENTS:-0 1 2 4}
jobs=${KX_JOBS:-3}
[[ $(id -u) == 0 ]] || { echo "run_collector_bench.sh: needs root (capture, network namespaces)" >&2; exit 1; }
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target korvanix-collector game-server pipe-probe >/dev/null
b=$PWD/build/linux-release
table=$(ls "$PWD"/protocol/tables/global/*.json | sort | tail -n 1)

ns_c=kx-bench-c-$$ ns_s=kx-bench-s-$$ veth_c=kxbc$$ veth_s=kxbs$$
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kx-live-bench.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  ip netns del "$ns_c" 2>/dev/null || true
  ip netns del "$ns_s" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
ip netns add "$ns_c"
ip netns add "$ns_s"
ip link add "$veth_c" netns "$ns_c" type veth peer name "$veth_s" netns "$ns_s"
ip -n "$ns_c" addr add 10.79.0.2/24 dev "$veth_c"
ip -n "$ns_s" addr add 10.79.0.1/24 dev "$veth_s"
for x in "$ns_c $veth_c" "$ns_s $veth_s"; do
  set -- $x
  ip -n "$1" link set lo up
  ip -n "$1" link set "$2" up
done

export LOCALAPPDATA=$tmp/local XDG_RUNTIME_DIR=$tmp/run HOME=$tmp/home KORVANIX_PCAP_IFACES=$veth_c
mkdir -m 700 "$XDG_RUNTIME_DIR"
pipe='\\.\pipe\kx-bench-'$$  # a socket under $XDG_RUNTIME_DIR/korvanix
ip netns exec "$ns_c" "${KX_BENCH_COLLECTOR:-$b/bin/korvanix-collector}" --tabela "$table" --pipe "$pipe" \
  >"$tmp/collector.out" 2>"$tmp/collector.err" &
collector=$!
pids+=("$collector")
ip netns exec "$ns_c" "$b/tools/pipe-probe/pipe-probe" listen "$pipe" 30 >"$tmp/probe.out" 2>/dev/null &
listener=$!
pids+=("$listener")

tck=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$collector/stat"; }
wait_for() {  # file, fixed text, seconds
  for _ in $(seq $(( $3 * 10 ))); do grep -qF -- "$2" "$1" && return 0; sleep 0.1; done
  echo "timed out waiting for '$2' in $1" >&2; cat "$tmp/collector.out" "$tmp/collector.err" >&2; exit 1
}
measure() {  # label: the collector's CPU over $seconds; its % of a core also in $tmp/pct
  local t0 c0 t1 c1
  c0=$(cpu_ticks); t0=$(date +%s.%N)
  sleep "$seconds"
  c1=$(cpu_ticks); t1=$(date +%s.%N)
  awk -v l="$1" -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v hz="$tck" -v out="$tmp/pct" 'BEGIN {
    cpu = c / hz; wall = t1 - t0
    printf "%.4f\n", 100 * cpu / wall > out
    printf "%-28s CPU %.2f s in %.1f s = %.3f %% of one core (resolution %.3f %%)\n", l, cpu, wall, 100 * cpu / wall, 100 / hz / wall }'
}
count_of() { grep -cF -- "$2" "$1" || true; }
wait_more() {  # file, fixed text, count before, seconds: waits for one more such line
  for _ in $(seq $(( $4 * 10 ))); do (( $(count_of "$1" "$2") > $3 )) && return 0; sleep 0.1; done
  echo "timed out waiting for '$2' in $1" >&2; cat "$tmp/collector.out" "$tmp/collector.err" >&2; exit 1
}
# The game's stand-in is named like the game from its start (the name of the
# file it was started by): a process that renamed itself only once running
# could be seen under its first name by the collector's scan.
ln -s "$(readlink -f "$(python3 -c 'import sys; print(sys.executable)')")" "$tmp/Varo2.exe"
client() {  # a process named like the game, connected to the server
  ip netns exec "$ns_c" "$tmp/Varo2.exe" -c '
import ctypes, socket, sys
ctypes.CDLL(None).prctl(15, b"Varo2.exe", 0, 0, 0)
s = socket.create_connection(("10.79.0.1", 7777))
while s.recv(1 << 16): pass' &
  client_pid=$!
  pids+=("$client_pid")
}

wait_for "$tmp/probe.out" waiting 20
sleep 2
measure "no game (waiting)"

# The server accepts and stays silent.
ip netns exec "$ns_s" "$b/tools/game-server/game-server" --table "$table" --listen 10.79.0.1:7777 --seconds 0 \
  >"$tmp/server1.out" &
pids+=($!)
wait_for "$tmp/server1.out" listening 10
client
wait_for "$tmp/collector.out" 'coletor: capturando' 60
sleep 1
measure "game silent (capturing)"
kill "$client_pid"; wait "$client_pid" 2>/dev/null || true
wait_for "$tmp/collector.out" 'coletor: conexão do jogo mudou' 60

# From here on only the clients of each step are connected.
kill "$listener"; wait "$listener" 2>/dev/null || true

table_rows=()
n_counts=$(wc -w <<<"$client_counts")
for rate in $rates; do
  ip netns exec "$ns_s" "$b/tools/game-server/game-server" --table "$table" --listen 10.79.0.1:7777 \
    --rate "$rate" --seconds "$(( (seconds + 3) * n_counts + 30 ))" --seed 3 >"$tmp/server-$rate.out" &
  server=$!
  pids+=("$server")
  wait_for "$tmp/server-$rate.out" listening 10
  arriving=$(count_of "$tmp/collector.out" 'pacotes do jogo chegando')
  client
  wait_more "$tmp/collector.out" 'pacotes do jogo chegando' "$arriving" 60
  sleep 1
  for n in $client_counts; do
    probes=()
    for i in $(seq "$n"); do
      ip netns exec "$ns_c" "$b/tools/pipe-probe/pipe-probe" delays "$pipe" "$(( seconds + 1 ))" \
        >"$tmp/delays-$rate-$n-$i.out" 2>/dev/null &
      probes+=($!)
      pids+=($!)
    done
    sleep 0.5
    measure "traffic at $rate msg/s, $n clients"
    for p in "${probes[@]}"; do wait "$p" 2>/dev/null || true; done
    meds=$(cat "$tmp"/delays-"$rate"-"$n"-*.out 2>/dev/null | awk '$1 == "delays" { print $3 }' | sort -g || true)
    worst=$(cat "$tmp"/delays-"$rate"-"$n"-*.out 2>/dev/null | awk '$1 == "delays" { print $4 }' | sort -g | tail -n 1 || true)
    delays=$(awk -v w="${worst:--}" 'NF { m[++k] = $1 } END { if (k) printf "%.1f\t%s\n", m[int((k + 1) / 2)], w; else print "-\t-" }' <<<"$meds")
    table_rows+=("$(awk -v r="$rate" -v n="$n" -v pct="$(cat "$tmp/pct")" -v s="$seconds" -v d="$delays" 'BEGIN {
      printf "%d\t%d\t%.2f\t%.2f\t%s", r, n, pct, pct / 100 * 1e6 / r, d }')")
  done
  changed=$(count_of "$tmp/collector.out" 'coletor: conexão do jogo mudou')
  kill "$client_pid"; wait "$client_pid" 2>/dev/null || true
  kill "$server"; wait "$server" 2>/dev/null || true
  wait_more "$tmp/collector.out" 'coletor: conexão do jogo mudou' "$changed" 60
  echo "server at $rate msg/s: $(grep quiet "$tmp/server-$rate.out" || true) (bytes and game messages sent)"
done

kill -INT "$collector"
wait "$collector" || true
grep -F 'coletor: pacotes ' "$tmp/collector.out" | grep -F ' | S2C ' || true
grep -F 'coletor: CPU ' "$tmp/collector.out" || true
echo
printf 'msgs/s\tclients\t%%core\tus/msg\tdelay median ms\tdelay p99 ms\n'
printf '%s\n' "${table_rows[@]}"
