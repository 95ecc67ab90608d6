#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine and returns its exit
# code; ctest uses it as the emulator: wine-run.sh PROGRAM.exe [ARGS...].
#
# Wine gets its own prefix in the build folder (<build>/.wine, or $KX_WINEPREFIX),
# created once under a lock so that tests started in parallel don't race, and a
# persistent wineserver so that each test doesn't pay wine's start-up. Quiet,
# no display, no dialogs, no standard input needed (KX_WINE_STDIN=1 hands the
# caller's standard input to the program, for programs that read commands).
# KX_WINE_X11=1 shows the program's windows on the caller's $DISPLAY instead:
# a prefix of its own (<prefix>-x11) with wine's X11 driver.
set -euo pipefail

if (($# < 1)); then
  echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2
  exit 2
fi
prog=$1
shift

die() { echo "wine-run: $*" >&2; exit 125; }

# wine64 itself, not the wrapper that prefers a 32-bit wine and prints hints.
wine=""
for w in /usr/lib/wine/wine64 "$(command -v wine || true)"; do
  [[ -n $w && -x $w ]] && { wine=$w; break; }
done
[[ -n $wine ]] || die "wine64 not found (packages wine, wine64)"
wineserver=""
for w in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver; do
  [[ -n $w && -x $w ]] && { wineserver=$w; break; }
done
[[ -n $wineserver ]] || die "wineserver not found"

# The build folder is the nearest parent of the program holding CMakeCache.txt.
prefix=${KX_WINEPREFIX:-}
if [[ -z $prefix ]]; then
  d=$(cd "$(dirname "$prog")" && pwd)
  while [[ $d != / && ! -f $d/CMakeCache.txt ]]; do d=$(dirname "$d"); done
  [[ -f $d/CMakeCache.txt ]] || d=$(cd "$(dirname "$prog")" && pwd)
  prefix=$d/.wine
fi
x11=${KX_WINE_X11:-0}
[[ $x11 != 1 ]] || prefix=$prefix-x11

export WINEPREFIX=$prefix
# Wine writes Windows file names to the Unix file system in the locale's
# character set: with none set (the C locale) a name like "Zé Lua" cannot be
# made and the program sees "file not found". One UTF-8 locale for every run,
# whatever the caller's environment holds.
export LC_ALL=C.UTF-8
unset LANGUAGE
export WINEARCH=win64
export WINELOADER=$wine
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
if [[ $x11 != 1 ]]; then
  export DISPLAY=""
fi
unset WAYLAND_DISPLAY

# Wine's own processes (wineserver, services, ...) outlive the program: they
# must not hold on to the caller's output, or ctest would wait for them.
quiet() { "$@" </dev/null >/dev/null 2>&1; }

# First use: create the prefix once. A finished prefix carries a marker with
# the version of this set-up; a half-made or outdated one is made again.
setup_version=3
ready=$prefix/.kx-ready
prefix_ready() { [[ -f $ready && $(<"$ready") == "$setup_version" ]]; }
if ! prefix_ready; then
  mkdir -p "$(dirname "$prefix")"
  exec 8>"$prefix.lock"
  flock 8
  if ! prefix_ready; then
    quiet "$wineserver" -k || true
    rm -rf "$prefix"
    quiet "$wine" wineboot.exe -i || die "creating the wine prefix $prefix failed"
    # No windowing system: wine's null graphics driver, so nothing waits for
    # an X server or shows a dialog. No debugger for crashes: the program ends
    # at once with the exception code as exit status (winedbg would report a
    # crash as success).
    { [[ $x11 == 1 ]] || quiet "$wine" reg.exe add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f; } &&
      quiet "$wine" reg.exe add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f ||
      die "configuring the wine prefix $prefix failed"
    quiet "$wineserver" -w || true
    echo "$setup_version" >"$ready"
  fi
  exec 8>&-
fi

# Keep one wineserver (and wine's services) alive across the tests of a run;
# it goes away a minute after the last program ends.
# (With a display, wine's desktop process is bound to it: the server ends
# with the program instead.)
[[ $x11 == 1 ]] || quiet "$wineserver" -p60 || true

# The program writes to files that are followed onto our own output: wine's
# system processes, started by whichever program comes first, inherit only
# those files, so the caller sees the end of output when the program ends.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kx-wine-run.XXXXXX")
pid="" tails=()
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
: >"$tmp/out"
: >"$tmp/err"
if [[ ${KX_WINE_STDIN:-} == 1 ]]; then
  # A background job reads /dev/null unless told otherwise: hand it ours.
  exec 7<&0
  "$wine" "$prog" "$@" <&7 >"$tmp/out" 2>"$tmp/err" &
  exec 7<&-
else
  "$wine" "$prog" "$@" </dev/null >"$tmp/out" 2>"$tmp/err" &
fi
pid=$!
tail -n +1 -s 0.2 -f --pid="$pid" "$tmp/out" &
tails+=($!)
tail -n +1 -s 0.2 -f --pid="$pid" "$tmp/err" >&2 &
tails+=($!)
rc=0
wait "$pid" || rc=$?
pid=""
wait "${tails[@]}" || true
[[ $x11 != 1 ]] || quiet "$wineserver" -k || true
exit "$rc"
