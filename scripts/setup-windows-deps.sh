#!/usr/bin/env bash
# Builds the third-party libraries of the Windows target (lz4, zstd, libsodium,
# Dear ImGui with its win32 and opengl3 back ends, libwebp; static, x86_64
# mingw-w64 with posix threads) from Debian's source packages into
# a cache outside the work tree: $KX_WIN_DEPS, default ~/.cache/korvanix/mingw.
#
# The source packages come from the same archives the machine installs from:
# deb-src entries are derived from its apt sources into a private source list,
# with private package lists and cache, so the system's apt state is untouched.
# Each package is built at the highest version that any configured suite of the
# release offers (security and point-release updates included), which is the
# version the Linux build installs. A finished cache carries a stamp (recipe,
# compiler, versions) and is reused while it matches the Linux packages.
set -euo pipefail

deps=${KX_WIN_DEPS:-$HOME/.cache/korvanix/mingw}
jobs=${KX_JOBS:-$(nproc)}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
ar=$host-ar
ranlib=$host-ranlib
recipe=2                        # bump when the way the libraries are built changes
packages=(lz4 libzstd libsodium imgui libwebp) # source package names
declare -A linux_pkg=([lz4]=liblz4-dev [libzstd]=libzstd-dev [libsodium]=libsodium-dev [imgui]=libimgui-dev
                      [libwebp]=libwebp-dev)

say() { echo "setup-windows-deps: $*"; }
die() { echo "setup-windows-deps: error: $*" >&2; exit 1; }

command -v "$cc" >/dev/null || die "$cc not found (package gcc-mingw-w64-x86-64-posix)"
command -v "$cxx" >/dev/null || die "$cxx not found (package g++-mingw-w64-x86-64-posix)"
command -v dpkg-source >/dev/null || die "dpkg-source not found (package dpkg-dev)"
compiler=$("$cc" -dumpfullversion 2>/dev/null || "$cc" -dumpversion)

mkdir -p "$deps"
deps=$(cd "$deps" && pwd)
stamp=$deps/stamp

# The built versions, and any higher one that could not be built.
versions() {
  sed -n -e 's/^missing:\(.*\)=\(.*\)/WITHOUT \1 \2: sources unavailable/p' \
    -e '/^\(recipe\|compiler\|linux:\)/d' -e '/^[^:]*=/p' "$stamp" | paste -sd' '
}

# The source version of the Linux build's package, when it is installed.
linux_version() { dpkg-query -W -f='${db:Status-Abbrev}|${source:Version}\n' "${linux_pkg[$1]}" 2>/dev/null | awk -F'|' '$1 ~ /^ii/ { print $2; exit }'; }

cache_ok() {
  [[ -f $stamp ]] || return 1
  grep -qx "recipe=$recipe" "$stamp" && grep -qx "compiler=$compiler" "$stamp" || return 1
  local f
  for f in lib/liblz4.a lib/libzstd.a lib/libsodium.a include/lz4.h include/zstd.h include/sodium.h \
           lib/libimgui.a include/imgui/imgui.h include/imgui/backends/imgui_impl_opengl3.h \
           lib/libwebp.a include/webp/decode.h; do
    [[ -f $deps/$f ]] || return 1
  done
  # A Linux package updated since the build (a security fix) makes it stale.
  local p
  for p in "${packages[@]}"; do
    grep -qxF "linux:$p=$(linux_version "$p")" "$stamp" || return 1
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

# Every version of a source package in the release's suites, highest first, as
# "version suite" lines. The highest is what apt installs on the Linux side:
# the updates and security suites carry the fixed versions under higher numbers.
source_versions() {
  local -a vs=()
  local v s i j t
  while read -r v s; do
    debian_suite "$s" && vs+=("$v $s")
  done < <(apt-cache "${apt_opts[@]}" madison "$1" 2>/dev/null |
    awk -F'|' '$3 ~ /Sources/ { gsub(/ /, "", $2); split($3, a, " "); sub(/\/.*/, "", a[2]); print $2, a[2] }')
  for ((i = 1; i < ${#vs[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${vs[j]%% *}" gt "${vs[j-1]%% *}" || break
      t=${vs[j]}; vs[j]=${vs[j-1]}; vs[j-1]=$t
    done
  done
  ((${#vs[@]} == 0)) || printf '%s\n' "${vs[@]}"
}

# The highest version whose sources can be downloaded; a lower one only when an
# archive lists the higher one but does not serve its files, said out loud.
declare -A version=() suite=() wanted=()
say "downloading ${packages[*]} from Debian's sources"
for p in "${packages[@]}"; do
  mapfile -t cands < <(source_versions "$p")
  ((${#cands[@]} > 0)) || { cat "$work/update.log" >&2; die "no source of $p found in the $codename suites"; }
  wanted[$p]=${cands[0]%% *}
  lv=$(linux_version "$p")
  if [[ -n $lv && $lv != "${wanted[$p]}" ]]; then
    say "warning: ${linux_pkg[$p]} on this machine is $lv, the archives offer ${wanted[$p]} (run apt-get upgrade)" >&2
  fi
  for c in "${cands[@]}"; do
    read -r v s <<<"$c"
    if (cd "$work/src" && apt-get "${apt_opts[@]}" -q source --only-source "$p=$v" >"$work/source-$p.log" 2>&1); then
      version[$p]=$v
      suite[$p]=$s
      break
    fi
    say "warning: the sources of $p $v ($s) could not be downloaded; an older version will do for development," \
      "but a release build must be made where these sources are reachable:" >&2
    grep -E '^(E|Err):' "$work/source-$p.log" | head -n 3 >&2 || true
  done
  [[ -n ${version[$p]:-} ]] || { cat "$work/source-$p.log" >&2; die "apt-get source $p failed for every version"; }
done

# "VERSION (SUITE)", with the version that should have been built when it was not.
built_text() {
  local t="${version[$1]} (${suite[$1]})"
  [[ ${version[$1]} == "${wanted[$1]}" ]] || t+=", NOT ${wanted[$1]}: its sources could not be downloaded"
  echo "$t"
}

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

say "building lz4 $(built_text lz4)"
(
  cd "$(srcdir lz4)/lib"
  make -s -j"$jobs" CC="$cc" AR="$ar" CFLAGS="$cflags" liblz4.a >"$work/build-lz4.log" 2>&1 ||
    { cat "$work/build-lz4.log" >&2; exit 1; }
  cp liblz4.a "$stage/lib/"
  cp lz4.h lz4hc.h lz4frame.h "$stage/include/"
)

say "building zstd $(built_text libzstd)"
(
  cd "$(srcdir libzstd)/lib"
  make -s -j"$jobs" CC="$cc" AR="$ar" CFLAGS="$cflags" ZSTD_NO_ASM=1 libzstd.a >"$work/build-zstd.log" 2>&1 ||
    { cat "$work/build-zstd.log" >&2; exit 1; }
  cp libzstd.a "$stage/lib/"
  cp zstd.h zstd_errors.h zdict.h "$stage/include/"
)

say "building libsodium $(built_text libsodium)"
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

say "building imgui $(built_text imgui)"
(
  # The core and the two back ends the overlay uses, with ImGui's own copies of
  # stb (Debian's Linux build links the system's stb instead). Headers keep
  # Debian's layout: include/imgui/imgui.h, include/imgui/backends/.
  cd "$(srcdir imgui)"
  mkdir -p "$work/imgui-obj" "$stage/include/imgui/backends"
  objs=()
  for f in imgui.cpp imgui_draw.cpp imgui_tables.cpp imgui_widgets.cpp \
           backends/imgui_impl_win32.cpp backends/imgui_impl_opengl3.cpp; do
    o=$work/imgui-obj/$(basename "${f%.cpp}").o
    "$cxx" -O2 -g0 -I. -DIMGUI_IMPL_WIN32_DISABLE_GAMEPAD -c "$f" -o "$o" >>"$work/build-imgui.log" 2>&1 ||
      { cat "$work/build-imgui.log" >&2; exit 1; }
    objs+=("$o")
  done
  "$ar" rcs "$stage/lib/libimgui.a" "${objs[@]}"
  cp imgui.h imconfig.h imgui_internal.h imstb_rectpack.h imstb_textedit.h imstb_truetype.h "$stage/include/imgui/"
  cp backends/imgui_impl_win32.h backends/imgui_impl_opengl3.h backends/imgui_impl_opengl3_loader.h \
     "$stage/include/imgui/backends/"
)

say "building libwebp $(built_text libwebp)"
(
  # The library only (decoder and encoder; libsharpyuv, which the encoder
  # needs, is folded into libwebp.a): no image readers, no example programs.
  cd "$(srcdir libwebp)"
  {
    ./configure --host="$host" CC="$cc" AR="$ar" RANLIB="$ranlib" CFLAGS="-O2" \
      --prefix="$stage" --disable-shared --enable-static --disable-dependency-tracking \
      --disable-libwebpmux --disable-libwebpdemux --disable-gl --disable-sdl --disable-png \
      --disable-jpeg --disable-tiff --disable-gif --disable-wic &&
      make -j"$jobs" -C sharpyuv && make -j"$jobs" -C src &&
      make -C sharpyuv install && make -C src install
  } >"$work/build-libwebp.log" 2>&1 || { tail -n 60 "$work/build-libwebp.log" >&2; exit 1; }
)

# Replace the cache contents in one step, stamp last.
rm -rf "$deps/include" "$deps/lib" "$stamp"
mv "$stage/include" "$deps/include"
mv "$stage/lib" "$deps/lib"
{
  echo "recipe=$recipe"
  echo "compiler=$compiler"
  for p in "${packages[@]}"; do echo "$p=${version[$p]}"; done
  for p in "${packages[@]}"; do echo "linux:$p=$(linux_version "$p")"; done
  for p in "${packages[@]}"; do [[ ${version[$p]} == "${wanted[$p]}" ]] || echo "missing:$p=${wanted[$p]}"; done
} >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
say "done in ${SECONDS}s: $deps ($(versions))"
