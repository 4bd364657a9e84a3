#!/usr/bin/env bash
# Builds the SDK and its tests with ThreadSanitizer (tsan preset) and runs the whole suite,
# the concurrency stress test included; any data race or lock-order report fails it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --workflow --preset tsan
