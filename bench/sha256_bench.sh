#!/usr/bin/env bash
# Hashing: SHA-256 as the download does it (EVP updates of libcurl's 16 KiB pieces) against
# `openssl speed -evp sha256` on the same block size, in the same run; both divide by CPU time.
# Goal: at least 90%.
set -euo pipefail
build=$(cd "${1:?usage: sha256_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== sha256: our hashing vs openssl speed -evp sha256 -bytes 16384"
"$build/bin/sha256_bench" --benchmark_min_time=2 --benchmark_out="$work/sha.json" --benchmark_out_format=json
ours=$(grep '"bytes_per_second"' "$work/sha.json" | head -n1 | awk -F: '{ gsub(/[ ,]/, "", $2); print $2 }')
line=$(openssl speed -evp sha256 -bytes 16384 -seconds 3 2>/dev/null | tail -n1)
echo "$line"
theirs=$(echo "$line" | awk '{ v = $NF; sub(/k$/, "", v); print v * 1000 }')
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.3f", a / b }')
ok=$(awk -v r="$ratio" 'BEGIN { print (r >= 0.9) ? 1 : 0 }')
verdict sha256 "$ok" "ours $(awk -v a="$ours" 'BEGIN{printf "%.0f", a/1e6}') MB/s, openssl $(awk -v b="$theirs" 'BEGIN{printf "%.0f", b/1e6}') MB/s, ratio $ratio (goal >= 0.9)"
exit "$BENCH_FAILED"
