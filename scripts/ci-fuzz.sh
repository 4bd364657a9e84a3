#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each one, as the
# CTest tests of label fuzz, for a bounded time on a scratch copy of its committed seed corpus.
# Any finding (crash, sanitizer report, leak, timeout, oversized allocation) fails the script
# and leaves the input that caused it in build/fuzz/fuzz/run/<target>/artifacts.
#   FUZZ_SECONDS   seconds per target (default 80: four targets in about five and a half minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh fuzz

cmake --preset fuzz -DVELMAR_FUZZ_SECONDS="${FUZZ_SECONDS:-80}" >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
ctest --preset fuzz -L fuzz
