#!/usr/bin/env bash
# CI stage for the Windows deliverables, 32-bit (mingw-i686) and 64-bit (mingw-x86_64), or the
# architectures named as arguments: installs mingw-w64, clang/lld and Wine if missing, then for
# each cross-builds Nalora.dll, Velmar.dll, velmar.exe and the tests from a fresh build folder
# and runs the whole suite under Wine, in a fresh prefix that the test run creates and removes.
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
for architecture in "${architectures[@]}"; do
  preset="mingw-$architecture"
  build="build/$preset"
  echo "== $preset"
  rm -rf "$build"
  timeout --kill-after=30s "${VELMAR_WINDOWS_CI_MINUTES:-15}m" cmake --workflow --preset "$preset"
  cleanup
done
