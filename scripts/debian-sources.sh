# Sourced by the setup scripts that build libraries from Debian's source
# packages (setup-windows-deps.sh, setup-fuzz-deps.sh).
#
# The source packages come from the same archives the machine installs from:
# deb-src entries are derived from its apt sources into a private source list,
# with private package lists and cache under $work, so the system's apt state
# is untouched. The built libraries live in a cache outside the work tree,
# $deps (include/, lib/), with a stamp (recipe, compiler, versions) that keeps
# it while it matches the installed Linux packages.
#
# The caller sets $tag (its name, for messages) before sourcing it, and then
# $deps, $recipe, $compiler, packages (source package names) and linux_pkg
# (source package name -> the Linux build's -dev package); it calls
# begin_cached_build, builds into $stage and calls finish_cached_build.

say() { echo "$tag: $*"; }
die() { echo "$tag: error: $*" >&2; exit 1; }

# The source version of the Linux build's package, when it is installed.
linux_version() { dpkg-query -W -f='${db:Status-Abbrev}|${source:Version}\n' "${linux_pkg[$1]}" 2>/dev/null | awk -F'|' '$1 ~ /^ii/ { print $2; exit }'; }

# fetch_debian_sources PACKAGE...: unpacks each source package into
# $work/src at the highest version that any configured suite of the release
# offers (security and point-release updates included), which is the version
# the Linux build installs; sets version[p], suite[p] and wanted[p].
fetch_debian_sources() {
  mkdir -p "$work/apt/sources.list.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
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
  declare -gA version=() suite=() wanted=()
  say "downloading $* from Debian's sources"
  for p in "$@"; do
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
}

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

# The built versions, and any higher one that could not be built.
stamp_versions() {
  sed -n -e 's/^missing:\(.*\)=\(.*\)/WITHOUT \1 \2: sources unavailable/p' \
    -e '/^\(recipe\|compiler\|linux:\)/d' -e '/^[^:]*=/p' "$deps/stamp" | paste -sd' '
}

# Whether the cache is up to date: its stamp names this recipe, compiler and
# the installed Linux packages' versions (a security fix there makes it
# stale), and the files FILE... (relative to $deps) are there.
stamp_matches() {
  [[ -f $deps/stamp ]] || return 1
  grep -qxF "recipe=$recipe" "$deps/stamp" && grep -qxF "compiler=$compiler" "$deps/stamp" || return 1
  local f p
  for f in "$@"; do
    [[ -f $deps/$f ]] || return 1
  done
  for p in "${packages[@]}"; do
    grep -qxF "linux:$p=$(linux_version "$p")" "$deps/stamp" || return 1
  done
}

# begin_cached_build FILE...: ends the script when the cache is up to date;
# otherwise holds the cache's lock (one builder at a time: a second caller
# waits and then finds the cache ready), downloads the sources into a fresh
# $work and makes $stage (include/, lib/) for the build.
begin_cached_build() {
  mkdir -p "$deps"
  deps=$(cd "$deps" && pwd)
  if stamp_matches "$@"; then
    say "reusing $deps ($(stamp_versions))"
    exit 0
  fi
  exec 9>"$deps/.lock"
  flock 9
  if stamp_matches "$@"; then
    say "reusing $deps (built meanwhile)"
    exit 0
  fi
  work=$deps/.work
  rm -rf "$work"
  mkdir -p "$work"
  trap 'rm -rf "$work"' EXIT
  fetch_debian_sources "${packages[@]}"
  stage=$work/stage
  mkdir -p "$stage/include" "$stage/lib"
}

# Replaces the cache's contents with $stage's in one step, stamp last.
finish_cached_build() {
  local p
  rm -rf "$deps/include" "$deps/lib" "$deps/stamp"
  mv "$stage/include" "$deps/include"
  mv "$stage/lib" "$deps/lib"
  {
    echo "recipe=$recipe"
    echo "compiler=$compiler"
    for p in "${packages[@]}"; do echo "$p=${version[$p]}"; done
    for p in "${packages[@]}"; do echo "linux:$p=$(linux_version "$p")"; done
    for p in "${packages[@]}"; do [[ ${version[$p]} == "${wanted[$p]}" ]] || echo "missing:$p=${wanted[$p]}"; done
  } >"$deps/stamp.tmp"
  mv "$deps/stamp.tmp" "$deps/stamp"
  say "done in ${SECONDS}s: $deps ($(stamp_versions))"
}
