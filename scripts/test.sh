#!/usr/bin/env bash
# Builds everything and runs the whole test suite (native build, default preset).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --workflow --preset default
