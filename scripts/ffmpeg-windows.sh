#!/usr/bin/env bash
# Builds FFmpeg's libraries for Windows, for velmar-media.dll: the smallest LGPL configuration
# the footage commands need, cross-compiled with mingw-w64 from Debian's source package.
#   scripts/ffmpeg-windows.sh [i686] [x86_64]     (both when none is named)
# prints, one a line, "<architecture> <prefix>" for each; the prefix holds bin/ (the DLLs),
# lib/, include/ and share/velmar-ffmpeg/ (the licence, the source version and configure line).
#
# The source is the ffmpeg source package of the version installed on this machine (so that the
# Windows and the Linux tool write the same bytes), or VELMAR_FFMPEG_VERSION, fetched with
# apt-get source (scripts/debian-source.sh).
# A build is kept in VELMAR_FFMPEG_CACHE (~/.cache/velmar-ffmpeg by default), in a folder named
# by the version and a digest of the configuration, and reused while both are unchanged.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/debian-source.sh

architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(i686 x86_64)
cache="${VELMAR_FFMPEG_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmar-ffmpeg}"
jobs="${VELMAR_FFMPEG_JOBS:-$(nproc)}"

version="${VELMAR_FFMPEG_VERSION:-$(dpkg-query -W -f='${source:Version}' libavformat-dev 2>/dev/null || true)}"
if [ -z "$version" ]; then
  echo "ffmpeg-windows.sh: libavformat-dev is not installed; set VELMAR_FFMPEG_VERSION" >&2
  exit 2
fi

# What the tool uses: the containers it reads and writes, H.264 (parsed, and decoded for the
# pictures), the PNG and JPEG encoders, scaling to RGB, and file input/output.
components=(
  --disable-everything --disable-programs --disable-doc --disable-avdevice --disable-avfilter
  --disable-swresample --disable-postproc --disable-network --disable-autodetect
  --disable-debug --enable-w32threads --enable-zlib
  --enable-demuxer=mov,matroska,mpegts,h264
  --enable-muxer=mp4,mov,matroska,mpegts
  --enable-parser=h264 --enable-decoder=h264
  --enable-encoder=png,mjpeg
  --enable-bsf=h264_mp4toannexb,extract_extradata,null
  --enable-protocol=file
  --enable-swscale
  --enable-shared --disable-static
)
# The DLLs carry their C runtime helpers (libgcc), so only Windows' own DLLs and each other are
# needed beside them; zlib is linked in statically from libz-mingw-w64-dev.
toolchain=(--x86asmexe=nasm "--extra-ldflags=-static-libgcc -static" --pkg-config=false)
digest=$(printf '%s\n' "${components[@]}" "${toolchain[@]}" "$(nasm -v 2>/dev/null)" \
                       "$(x86_64-w64-mingw32-gcc-win32 -dumpversion)" | sha256sum | cut -c1-12)
upstream="${version#*:}"
upstream="${upstream%-*}"
key="${version//[:~]/_}-$digest"

build_architecture() {  # $1: i686 or x86_64; $2: the source; $3: the prefix
  local architecture=$1 source=$2 prefix=$3 triplet="$1-w64-mingw32"
  build=$(mktemp -d)
  trap 'rm -rf "$build"' EXIT
  local configure=("$source/configure" --prefix="$prefix" --enable-cross-compile --target-os=mingw32
                   --arch="$architecture" --cross-prefix="$triplet-" --cc="$triplet-gcc-win32"
                   "${toolchain[@]}" "${components[@]}")
  (cd "$build" && "${configure[@]}" >&2 && make -j"$jobs" >&2 && make install >&2)
  mkdir -p "$prefix/share/velmar-ffmpeg"
  cp "$source/COPYING.LGPLv2.1" "$source/LICENSE.md" "$prefix/share/velmar-ffmpeg/"
  cp "$source/debian/copyright" "$prefix/share/velmar-ffmpeg/debian-copyright"
  {
    echo "FFmpeg $upstream, from Debian's source package ffmpeg $version"
    echo "($(grep -o 'ffmpeg_[^ ]*\.orig\.tar\.[a-z0-9]*' "$source/debian/source.dsc" | head -1) with the package's patches)"
    echo
    echo "Configured with:"
    local word line="configure"
    for word in "${configure[@]:1}"; do
      case "$word" in *" "*) line+=" '${word//$prefix/PREFIX}'" ;; *) line+=" ${word//$prefix/PREFIX}" ;; esac
    done
    echo "$line"
  } > "$prefix/share/velmar-ffmpeg/BUILD.txt"
  rm -rf "$build"
  trap - EXIT
}

# One build at a time per cache: a second run waits, then finds the first one's result.
mkdir -p "$cache"
exec 9> "$cache/.lock"
flock 9

for architecture in "${architectures[@]}"; do
  case "$architecture" in i686|x86_64) ;; *) echo "ffmpeg-windows.sh: unknown architecture '$architecture'" >&2; exit 2 ;; esac
done

fetch_ffmpeg_source() { fetch_debian_source ffmpeg "$version" "$1"; }

# The architectures still to build are built side by side: each one's configure, which runs on
# one core for most of a minute, overlaps the other's compiling.
build_architectures fetch_ffmpeg_source source "${architectures[@]}"
