#!/usr/bin/env bash
# Memory: one job that downloads 16 MiB and uploads 1 GiB; the peak resident memory of the
# process must stay at or below 48 MiB, since the upload is produced while sending.
set -euo pipefail
build=$(cd "${1:?usage: memory_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
start_server "$build"

echo "== memory: one job with upload_bytes = 1 GiB (server $SERVER_URL)"
start=$(date +%s.%N)
kib=$("$build/bin/bench_job" "$SERVER_URL" 16777216 1073741824 --rss 2>/dev/null)
end=$(date +%s.%N)
mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
secs=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }')
ok=$(awk -v k="$kib" 'BEGIN { print (k <= 48 * 1024) ? 1 : 0 }')
verdict memory "$ok" "peak RSS $mib MiB for a 1 GiB upload in $secs s (goal <= 48 MiB)"
exit "$BENCH_FAILED"
