#!/usr/bin/env bash
# Builds everything and runs the whole test suite (native build, default preset).
set -euo pipefail
cd "$(dirname "$0")/.."
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
scripts/deps.sh
cmake --workflow --preset default
