#!/usr/bin/env bash
# Transfer: one bandwidth job (16 MiB download hashed with SHA-256, 16 MiB upload, completion
# report) against a loopback server, beside the curl pipeline that downloads, hashes and
# uploads the same amounts from the same server. Goal: tideloom/curl at most 0.35.
# This is also the measure of our hashing: bench_job hashes as the download does, in its own
# buffers, so no separate SHA-256 benchmark stands beside it.
set -euo pipefail
build=$(cd "${1:?usage: transfer_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0

size=16777216
work=$(mktemp -d)
start_server "$build"
trap 'kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT
head -c "$size" /dev/urandom >"$work/upload.bin"

rounds="${ROUNDS:-5}"
runs="${RUNS:-6}"
echo "== transfer: one 16 MiB job vs curl | openssl dgst + curl --data-binary (server $SERVER_URL), $rounds rounds of $runs runs each"
alternate_rounds "$rounds" "$work" --warmup 1 --runs "$runs" \
  -n tideloom "$build/bin/bench_job $SERVER_URL $size $size" \
  -n curl "curl -s $SERVER_URL/file/$size | openssl dgst -sha256 >/dev/null && curl -s --data-binary @$work/upload.bin $SERVER_URL/upload >/dev/null"

ours=$(median_ms "$work/tideloom.times")
theirs=$(median_ms "$work/curl.times")
ratio=$(ratio_of "$ours" "$theirs")
ok=$(awk -v r="$ratio" 'BEGIN { print (r <= 0.35) ? 1 : 0 }')
verdict transfer "$ok" "median tideloom $ours ms, curl pipeline $theirs ms, ratio $ratio (goal <= 0.35)"
exit "$BENCH_FAILED"
