#!/usr/bin/env bash
# Installs the Debian packages the project needs (only what is missing) and
# builds the third-party libraries of the Windows target from Debian's source
# packages into a cache outside the work tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)

# In CI the machine runs with exactly what Debian gives: a listed package
# installed from an archive that is not configured (a newer Node.js, which
# also provides npm) is first replaced by the archive's version, so that what
# it stood in for is installed next. Elsewhere it stays, and check-tools.py
# warns. A listed package that no archive offers at all stops here.
if [[ ${CI:-} == true ]]; then
  "${sudo_cmd[@]}" apt-get update -q || echo "setup: apt-get update failed; deciding from the package lists as they are" >&2
  replace=$(/usr/bin/python3 "$here/check-tools.py" --replacements)
  if [[ -n $replace ]]; then
    mapfile -t replace <<<"$replace"
    echo "setup: replacing with the archives' versions: ${replace[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
      --allow-downgrades "${replace[@]}"
  fi
fi

mapfile -t wanted < <(grep -v '^\s*#' "$here/packages.txt" | sed '/^\s*$/d')
# What the installed packages provide counts as installed too.
provided=" $(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' | sed -n 's/^ii *|//p' |
             sed 's/([^)]*)//g; s/,/ /g' | tr -s ' \n' '  ') "
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" || $provided == *" $p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  [[ ${CI:-} == true ]] || "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page is built with Debian's Node.js and npm; a Node.js older than the
# page's toolchain needs stops here and says so.
node_need=$(sed -n 's/.*"node": *">=\([0-9.]*\)".*/\1/p' "$here/../apps/tessarwind/web/package.json")
node_have=$(node --version 2>/dev/null | sed 's/^v//' || true)
if [[ -z $node_have ]] || ! printf '%s\n%s\n' "$node_need" "$node_have" | sort -V -C || ! command -v npm >/dev/null 2>&1; then
  echo "setup: the page needs Node.js $node_need or newer with npm (apps/tessarwind/web/package.json);" \
       "this machine has ${node_have:-no Node.js}." >&2
  exit 1
fi

if [[ -x "$here/setup-windows-deps.sh" && "${KX_SKIP_WINDOWS:-0}" != 1 ]]; then
  "$here/setup-windows-deps.sh"
fi
