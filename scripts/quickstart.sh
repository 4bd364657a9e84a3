#!/usr/bin/env bash
# Builds the SDK and the velmar tool, then analyses the bundled sample recording.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velmar_tool -j"$(nproc)"
build/default/bin/velmar info samples/sample.vds
