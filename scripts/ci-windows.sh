#!/usr/bin/env bash
# CI stage for the 32-bit Windows deliverable: installs mingw-w64 and 32-bit Wine if missing,
# then cross-builds Nalora.dll, Velmar.dll, velmar.exe and the tests from a fresh build folder
# and runs the whole suite under Wine, in a fresh prefix that the test run creates and removes.
# The stage is bounded in time (VELMAR_WINDOWS_CI_MINUTES, 20 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh windows

export WINEDEBUG=-all
unset WINEPREFIX  # never the caller's prefix: the test run makes its own
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_OUTPUT_ON_FAILURE=1

build=build/mingw-i686
cleanup() {
  # An interrupted test run may leave its prefix and wine server behind.
  if [ -f "$build/wine-prefix.txt" ]; then
    cmake -DWINE="$(command -v wine)" -DSTATE="$build/wine-prefix.txt" -DACTION=remove \
          -P cmake/cross/WinePrefix.cmake || true
  fi
}
trap cleanup EXIT

rm -rf "$build"
timeout --kill-after=30s "${VELMAR_WINDOWS_CI_MINUTES:-20}m" cmake --workflow --preset mingw-i686
