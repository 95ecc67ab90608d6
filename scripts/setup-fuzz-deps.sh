#!/usr/bin/env bash
# Builds the libraries that the fuzz targets must see inside: libwebp (the map
# tile reader's decoder), from Debian's source package at the version the
# Linux build installs, with the fuzzer's coverage instrumentation and
# AddressSanitizer, into a cache outside the work tree: $KX_FUZZ_DEPS, default
# ~/.cache/korvanix/fuzz (lib/libwebp.a, include/webp). The `fuzz` preset runs
# it when it is configured; a finished cache carries a stamp (recipe,
# compiler, versions) and is reused while it matches the Linux package.
#
#   setup-fuzz-deps.sh [C compiler]   (default clang-14)
set -euo pipefail

deps=${KX_FUZZ_DEPS:-$HOME/.cache/korvanix/fuzz}
jobs=${KX_JOBS:-3}
cc=${1:-clang-14}
recipe=1                        # bump when the way the libraries are built changes
packages=(libwebp)              # source package names
declare -A linux_pkg=([libwebp]=libwebp-dev)
flags="-O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address"

tag=setup-fuzz-deps
. "$(dirname "${BASH_SOURCE[0]}")/debian-sources.sh"

command -v "$cc" >/dev/null || die "$cc not found (package clang-14)"
command -v dpkg-source >/dev/null || die "dpkg-source not found (package dpkg-dev)"
compiler=$("$cc" --version | head -n 1)

begin_cached_build lib/libwebp.a include/webp/decode.h

say "building libwebp $(built_text libwebp) with $flags"
(
  # The library only (decoder and encoder; libsharpyuv, which the encoder
  # needs, is folded into libwebp.a): no image readers, no example programs.
  cd "$(srcdir libwebp)"
  {
    ./configure CC="$cc" CFLAGS="$flags" --prefix="$stage" --disable-shared --enable-static \
      --disable-dependency-tracking --disable-libwebpmux --disable-libwebpdemux --disable-gl --disable-sdl \
      --disable-png --disable-jpeg --disable-tiff --disable-gif --disable-wic &&
      make -j"$jobs" -C sharpyuv && make -j"$jobs" -C src &&
      make -C sharpyuv install && make -C src install
  } >"$work/build-libwebp.log" 2>&1 || { tail -n 60 "$work/build-libwebp.log" >&2; exit 1; }
)

finish_cached_build
