#!/usr/bin/env bash
# Builds the third-party libraries of the Windows target (lz4, zstd, libsodium,
# Dear ImGui with its win32 and opengl3 back ends, libwebp; static, x86_64
# mingw-w64 with posix threads) from Debian's source packages into
# a cache outside the work tree: $KX_WIN_DEPS, default ~/.cache/korvanix/mingw.
#
# The sources come from Debian's archives through a private source list
# (scripts/debian-sources.sh), each package at the version the Linux build
# installs. A finished cache carries a stamp (recipe,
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

tag=setup-windows-deps
. "$(dirname "${BASH_SOURCE[0]}")/debian-sources.sh"

command -v "$cc" >/dev/null || die "$cc not found (package gcc-mingw-w64-x86-64-posix)"
command -v "$cxx" >/dev/null || die "$cxx not found (package g++-mingw-w64-x86-64-posix)"
command -v dpkg-source >/dev/null || die "dpkg-source not found (package dpkg-dev)"
compiler=$("$cc" -dumpfullversion 2>/dev/null || "$cc" -dumpversion)

begin_cached_build lib/liblz4.a lib/libzstd.a lib/libsodium.a include/lz4.h include/zstd.h include/sodium.h \
  lib/libimgui.a include/imgui/imgui.h include/imgui/backends/imgui_impl_opengl3.h lib/libwebp.a include/webp/decode.h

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

finish_cached_build
