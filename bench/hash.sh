#!/usr/bin/env bash
# The tool's SHA-256 (platform/Hash: libcrypto) against sha256sum on one large file, side by side
# in one run: `velmar verify --manifest` of a manifest whose one entry is the file, so the tool
# reads and hashes it once, process start included. The file is read once beforehand and the two
# alternate, so both read it from the page cache.
# Usage: bench/hash.sh VELMAR [MIB] [RUNS]
set -euo pipefail
velmar=$(realpath "$1")
mib=${2:-2048}
runs=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c "$((mib * 1024 * 1024))" /dev/urandom > "$work/big.bin"
sum=$(sha256sum "$work/big.bin" | cut -d' ' -f1)
size=$(stat -c %s "$work/big.bin")
cat > "$work/big.bin.json" <<EOF
{"kind": "velmar-export-manifest", "inputs": [], "output": {"path": "big.bin", "size": $size, "sha256": "$sum"}}
EOF
"$velmar" verify --manifest "$work/big.bin.json" > /dev/null  # exit 0: the tool agrees with sha256sum

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }
seconds() { local t0 t1; t0=$(date +%s.%N); "$@" > /dev/null; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
tool=() ref=()
for run in $(seq 1 "$runs"); do
  tool+=("$(seconds "$velmar" verify --manifest "$work/big.bin.json")")
  ref+=("$(seconds sha256sum "$work/big.bin")")
done
t=$(printf '%s\n' "${tool[@]}" | median); r=$(printf '%s\n' "${ref[@]}" | median)
printf 'SHA-256 of %s MiB, median of %s: velmar %.3f s (%.0f MiB/s), sha256sum %.3f s (%.0f MiB/s), velmar/sha256sum %.2f\n' \
       "$mib" "$runs" "$t" "$(echo "$mib / $t" | bc -l)" "$r" "$(echo "$mib / $r" | bc -l)" "$(echo "$t / $r" | bc -l)"
echo "sha256sum: $(sha256sum --version | head -1); libcrypto: $(pkg-config --modversion libcrypto 2>/dev/null || echo unknown)"
