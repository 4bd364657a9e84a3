#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz preset: clang, ASan + UBSan) and runs each one for a
# bounded time on a scratch copy of its committed seed corpus. Any finding (crash, sanitizer
# report, leak, timeout, oversized allocation) fails the script and leaves the input that
# caused it in the artifact folder.
#   FUZZ_SECONDS   seconds per target (default 80: four targets in about five and a half minutes)
#   FUZZ_WORK      scratch folder (default: a new temporary folder)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh fuzz

seconds="${FUZZ_SECONDS:-80}"
work="${FUZZ_WORK:-$(mktemp -d -t velmar-fuzz-XXXXXX)}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target fuzz_recording_file fuzz_parser_sequence fuzz_parameter_set \
  fuzz_recover

# target name : corpus folder under fuzz/corpus
targets=(recording_file:recording parser_sequence:parser_sequence parameter_set:parameter_set recover:recover)
failed=0
for entry in "${targets[@]}"; do
  target="fuzz_${entry%%:*}"
  corpus="$work/${entry##*:}"
  artifacts="$work/artifacts-$target"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$artifacts"
  cp -r "fuzz/corpus/${entry##*:}" "$corpus"
  echo "-- $target for ${seconds}s"
  # A host buffer or table never needs more than a small multiple of a 64 KiB input, so any
  # single allocation beyond 256 MiB is reported as a finding.
  if ! "build/fuzz/bin/$target" -dict=fuzz/h264.dict -max_len=65536 -malloc_limit_mb=256 -timeout=10 \
        -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" \
        >"$work/$target.log" 2>&1; then
    echo "!! $target found a problem; its input is in $artifacts, log: $work/$target.log" >&2
    tail -n 60 "$work/$target.log" >&2
    failed=1
  fi
  grep -E '^(#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units)' "$work/$target.log" || true
done
exit "$failed"
