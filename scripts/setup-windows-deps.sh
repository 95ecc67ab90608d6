#!/usr/bin/env bash
# Builds the third-party libraries of the Windows target (lz4, zstd, libsodium;
# static, x86_64 mingw-w64 with posix threads) from Debian's source packages into
# a cache outside the work tree: $KX_WIN_DEPS, default ~/.cache/korvanix/mingw.
#
# The source packages come from the same archives the machine installs from:
# deb-src entries are derived from its apt sources into a private source list,
# with private package lists and cache, so the system's apt state is untouched.
# Each package is pinned to the version of the distribution's main suite.
# A finished cache carries a stamp (recipe, compiler, versions) and is reused.
set -euo pipefail

deps=${KX_WIN_DEPS:-$HOME/.cache/korvanix/mingw}
jobs=${KX_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
ar=$host-ar
ranlib=$host-ranlib
recipe=1                        # bump when the way the libraries are built changes
packages=(lz4 libzstd libsodium) # source package names

say() { echo "setup-windows-deps: $*"; }
die() { echo "setup-windows-deps: error: $*" >&2; exit 1; }

command -v "$cc" >/dev/null || die "$cc not found (package gcc-mingw-w64-x86-64-posix)"
command -v dpkg-source >/dev/null || die "dpkg-source not found (package dpkg-dev)"
compiler=$("$cc" -dumpfullversion 2>/dev/null || "$cc" -dumpversion)

mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
stamp=$deps/stamp

versions() { grep -v -e '^recipe=' -e '^compiler=' "$stamp" | paste -sd' '; }

cache_ok() {
  [[ -f $stamp ]] || return 1
  grep -qx "recipe=$recipe" "$stamp" && grep -qx "compiler=$compiler" "$stamp" || return 1
  local f
  for f in lib/liblz4.a lib/libzstd.a lib/libsodium.a include/lz4.h include/zstd.h include/sodium.h; do
    [[ -f $deps/$f ]] || return 1
  done
}

if cache_ok; then
  say "reusing $deps ($(versions))"
  exit 0
fi

# One builder at a time; a second caller waits and then finds the cache ready.
exec 9>"$deps/.lock"
flock 9
if cache_ok; then
  say "reusing $deps (built meanwhile)"
  exit 0
fi

work=$deps/.work
rm -rf "$work"
mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
trap 'rm -rf "$work"' EXIT

# --- deb-src entries derived from the machine's apt sources ------------------
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || die "no VERSION_CODENAME in /etc/os-release"
srclist=$work/apt/sources.list
: >"$srclist"

# Debian's suites are named after the release: bookworm, bookworm-updates,
# bookworm-security (or stable, stable-updates, ...). Other archives a machine
# may list (third-party repositories) carry no source packages we want.
debian_suite() { [[ $1 =~ ^($codename|stable)(-[a-z-]+)?$ || $1 =~ ^($codename|stable)/updates$ ]]; }

add_entry() { # options uri suite components...
  local opts=$1 uri=$2 suite=$3; shift 3
  debian_suite "$suite" || return 0
  printf 'deb-src %s%s %s %s\n' "${opts:+[$opts] }" "$uri" "$suite" "$*" >>"$srclist"
}

read_oneline() { # file in the one-line format
  local line opts rest
  while IFS= read -r line || [[ -n $line ]]; do
    line=${line%%#*}
    read -r -a w <<<"$line" || true
    ((${#w[@]} >= 3)) || continue
    [[ ${w[0]} == deb ]] || continue
    opts=""
    if [[ ${w[1]} == \[* ]]; then
      # options in brackets, possibly split over several words
      local i=1 o=""
      while ((i < ${#w[@]})); do
        o+="${o:+ }${w[i]}"
        [[ ${w[i]} == *\] ]] && break
        ((i++))
      done
      opts=${o#[}; opts=${opts%]}
      w=("${w[0]}" "${w[@]:i+1}")
    fi
    ((${#w[@]} >= 3)) || continue
    add_entry "$opts" "${w[1]}" "${w[2]}" "${w[@]:3}"
  done <"$1"
}

read_deb822() { # file in the deb822 format: stanzas separated by blank lines
  local -A f=()
  local key="" line
  flush() {
    if [[ " ${f[types]:-} " == *" deb "* && ${f[enabled]:-yes} != no && -n ${f[uris]:-} && -n ${f[suites]:-} ]]; then
      local opts="" uri suite
      [[ -n ${f[signed-by]:-} && ${f[signed-by]} != *$'\n'* && ${f[signed-by]} != *-----* ]] && opts="signed-by=${f[signed-by]}"
      [[ -n ${f[trusted]:-} ]] && opts+="${opts:+ }trusted=${f[trusted]}"
      for uri in ${f[uris]}; do
        for suite in ${f[suites]}; do
          add_entry "$opts" "$uri" "$suite" ${f[components]:-}
        done
      done
    fi
    f=()
    key=""
  }
  while IFS= read -r line || [[ -n $line ]]; do
    if [[ -z ${line//[[:space:]]/} ]]; then flush; continue; fi
    [[ $line == \#* ]] && continue
    if [[ $line =~ ^[[:space:]] ]]; then   # continuation line
      [[ -n $key ]] && f[$key]+=$'\n'"${line#"${line%%[![:space:]]*}"}"
      continue
    fi
    key=${line%%:*}; key=${key,,}
    local val=${line#*:}
    val=${val#"${val%%[![:space:]]*}"}; val=${val%"${val##*[![:space:]]}"}
    f[$key]=$val
  done <"$1"
  flush
}

[[ -f /etc/apt/sources.list ]] && read_oneline /etc/apt/sources.list
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.list; do read_oneline "$f"; done
for f in /etc/apt/sources.list.d/*.sources; do read_deb822 "$f"; done
shopt -u nullglob
sort -u -o "$srclist" "$srclist"
[[ -s $srclist ]] || die "no Debian archive found in the apt sources of this machine"

apt_opts=(
  -o "Dir::Etc::sourcelist=$srclist"
  -o "Dir::Etc::sourceparts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "Dir::Cache::archives=$work/apt/cache/archives"
  -o "APT::Get::List-Cleanup=0"
)
# The private folders live in the caller's home, out of reach of apt's
# unprivileged download user.
[[ $(id -u) -ne 0 ]] || apt_opts+=(-o "APT::Sandbox::User=root")

say "fetching source indexes"
if ! apt-get "${apt_opts[@]}" -q update >"$work/update.log" 2>&1; then
  # A third-party or security archive without sources is not fatal as long as
  # the main suite answers; the version lookup below decides.
  grep -E '^(E|W):' "$work/update.log" >&2 || true
fi

# The version of a source package in the main suite.
main_version() {
  apt-cache "${apt_opts[@]}" madison "$1" 2>/dev/null |
    awk -F'|' -v s1="$codename/" -v s2="stable/" '
      $3 ~ /Sources/ { split($3, a, " "); if (index(a[2], s1) == 1 || index(a[2], s2) == 1) { gsub(/ /, "", $2); print $2; exit } }'
}

declare -A version=()
for p in "${packages[@]}"; do
  v=$(main_version "$p")
  [[ -n $v ]] || { cat "$work/update.log" >&2; die "no source of $p found in the $codename suite"; }
  version[$p]=$v
done

say "downloading ${packages[*]} from Debian's sources"
(
  cd "$work/src"
  for p in "${packages[@]}"; do
    apt-get "${apt_opts[@]}" -q source --only-source "$p=${version[$p]}" >"$work/source-$p.log" 2>&1 ||
      { cat "$work/source-$p.log" >&2; die "apt-get source $p=${version[$p]} failed"; }
  done
)

srcdir() { # unpacked folder of a source package
  local d
  for d in "$work/src/$1"-*/; do
    [[ -d $d ]] && { echo "${d%/}"; return; }
  done
  die "unpacked source of $1 not found"
}

stage=$work/stage
mkdir -p "$stage/include" "$stage/lib"
cflags="-O2 -g0"

say "building lz4 ${version[lz4]}"
(
  cd "$(srcdir lz4)/lib"
  make -s -j"$jobs" CC="$cc" AR="$ar" CFLAGS="$cflags" liblz4.a >"$work/build-lz4.log" 2>&1 ||
    { cat "$work/build-lz4.log" >&2; exit 1; }
  cp liblz4.a "$stage/lib/"
  cp lz4.h lz4hc.h lz4frame.h "$stage/include/"
)

say "building zstd ${version[libzstd]}"
(
  cd "$(srcdir libzstd)/lib"
  make -s -j"$jobs" CC="$cc" AR="$ar" CFLAGS="$cflags" ZSTD_NO_ASM=1 libzstd.a >"$work/build-zstd.log" 2>&1 ||
    { cat "$work/build-zstd.log" >&2; exit 1; }
  cp libzstd.a "$stage/lib/"
  cp zstd.h zstd_errors.h zdict.h "$stage/include/"
)

say "building libsodium ${version[libsodium]}"
(
  cd "$(srcdir libsodium)"
  {
    # Debian's source carries no generated configure script; regenerate it
    # as Debian's own build does (never autogen.sh, which downloads files).
    autoreconf -fi &&
    ./configure --host="$host" CC="$cc" AR="$ar" RANLIB="$ranlib" CFLAGS="-O2" \
      --prefix="$stage" --disable-shared --enable-static --disable-ssp --disable-dependency-tracking &&
      make -j"$jobs" &&
      make install
  } >"$work/build-libsodium.log" 2>&1 || { tail -n 60 "$work/build-libsodium.log" >&2; exit 1; }
)

# Replace the cache contents in one step, stamp last.
rm -rf "$deps/include" "$deps/lib" "$stamp"
mv "$stage/include" "$deps/include"
mv "$stage/lib" "$deps/lib"
{
  echo "recipe=$recipe"
  echo "compiler=$compiler"
  for p in "${packages[@]}"; do echo "$p=${version[$p]}"; done
} >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
say "done in ${SECONDS}s: $deps ($(versions))"
