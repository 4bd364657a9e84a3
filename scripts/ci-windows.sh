#!/usr/bin/env bash
# CI stage for the Windows deliverables, 32-bit (mingw-i686) and 64-bit (mingw-x86_64), or the
# architectures named as arguments: installs mingw-w64, clang/lld and Wine if missing, then for
# each cross-builds Nalora.dll, Velmar.dll, velmar.exe and the tests from a fresh build folder
# and runs the whole suite under Wine, in a fresh prefix that the test run creates and removes.
# velmar.exe gets its footage commands from FFmpeg's libraries cross-built by
# scripts/ffmpeg-windows.sh (reused from its cache when unchanged; VELMAR_WINDOWS_FFMPEG=0 builds
# without them), and its outputs are matched against the Linux program's: VELMAR_NATIVE_TOOL, or
# the native stage's build/default brought up to date, or one built here. Its catalogue commands
# get SQLite from scripts/sqlite-windows.sh, cached likewise (VELMAR_WINDOWS_SQLITE=0: without).
# Each architecture is bounded in time (VELMAR_WINDOWS_CI_MINUTES, 15 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows

export WINEDEBUG=-all
unset WINEPREFIX  # never the caller's prefix: the test run makes its own
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_OUTPUT_ON_FAILURE=1

build=""
cleanup() {
  # An interrupted test run may leave its prefix and wine server behind.
  if [ -n "$build" ] && [ -f "$build/wine-prefix.txt" ]; then
    cmake -DWINE="$(command -v wine)" -DSTATE="$build/wine-prefix.txt" -DACTION=remove \
          -P cmake/cross/WinePrefix.cmake || true
  fi
}
trap cleanup EXIT

architectures=("$@")
[ ${#architectures[@]} -gt 0 ] || architectures=(i686 x86_64)

# SQLite's compiles (one file for each architecture) overlap FFmpeg's configure steps.
declare -A sqlite_prefix=()
sqlite_job=""
if [ "${VELMAR_WINDOWS_SQLITE:-1}" != 0 ]; then
  mkdir -p build
  echo "== SQLite for ${architectures[*]}"
  scripts/sqlite-windows.sh "${architectures[@]}" > build/sqlite-prefixes.txt &
  sqlite_job=$!
fi

declare -A ffmpeg_prefix=()
if [ "${VELMAR_WINDOWS_FFMPEG:-1}" != 0 ]; then
  # FFmpeg's builds (their configure steps run on one core) beside the Linux program's.
  mkdir -p build
  echo "== FFmpeg's libraries for ${architectures[*]}"
  VELMAR_FFMPEG_JOBS="$CMAKE_BUILD_PARALLEL_LEVEL" scripts/ffmpeg-windows.sh "${architectures[@]}" \
    > build/ffmpeg-prefixes.txt &
  ffmpeg_job=$!
  if [ -z "${VELMAR_NATIVE_TOOL:-}" ]; then
    # The native stage's build when there is one (brought up to date), else a build of its own.
    echo "== the Linux velmar, to match velmar.exe's outputs against"
    native=build/ci-native-tool
    if [ -f build/default/CMakeCache.txt ]; then
      native=build/default
    else
      cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_TESTS=OFF -DVELMAR_INSTALL=OFF >/dev/null
    fi
    cmake --build "$native" --target velmar_tool
    export VELMAR_NATIVE_TOOL="$PWD/$native/bin/velmar"
  fi
  if ! wait "$ffmpeg_job"; then
    echo "ci-windows.sh: FFmpeg's libraries could not be built (scripts/ffmpeg-windows.sh)" >&2
    exit 1
  fi
  while read -r architecture prefix; do ffmpeg_prefix[$architecture]=$prefix; done < build/ffmpeg-prefixes.txt
fi
if [ -n "$sqlite_job" ]; then
  if ! wait "$sqlite_job"; then
    echo "ci-windows.sh: SQLite could not be built (scripts/sqlite-windows.sh)" >&2
    exit 1
  fi
  while read -r architecture prefix; do sqlite_prefix[$architecture]=$prefix; done < build/sqlite-prefixes.txt
fi
for architecture in "${architectures[@]}"; do
  preset="mingw-$architecture"
  build="build/$preset"
  echo "== $preset"
  rm -rf "$build"
  export VELMAR_FFMPEG_PREFIX="${ffmpeg_prefix[$architecture]:-}"
  export VELMAR_SQLITE_PREFIX="${sqlite_prefix[$architecture]:-}"
  timeout --kill-after=30s "${VELMAR_WINDOWS_CI_MINUTES:-15}m" cmake --workflow --preset "$preset"
  cleanup
done
