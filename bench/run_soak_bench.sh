#!/usr/bin/env bash
# Long-run cost of the headless node: `tideloom run --interval 1s` against the loopback dev server
# handing out a job every 200 ms, for SOAK_SECONDS (default 600). Resident memory, threads and open
# descriptors are read after a warm-up and again at the end. Goals: growth at most 1 MiB, 0
# threads and 0 descriptors; every job the node took was reported done; SIGTERM still stops it.
set -euo pipefail
build=$(cd "${1:?usage: run_soak_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
seconds="${SOAK_SECONDS:-600}"
warmup="${SOAK_WARMUP_SECONDS:-15}"

start_devserver "$build" --interval 1s --job-every 200ms --download-bytes 65536 --upload-bytes 65536

env -i PATH=/usr/bin:/bin HOME="$work" SERVER_URL="$url" NODE_TOKEN=T \
  setsid "$tideloom" run --interval 1s </dev/null >"$work/run.log" 2>&1 &
node_pid=$!

# RSS in KiB, threads, open descriptors of the node.
sample() {
  local rss threads fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$node_pid/status")
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$node_pid/status")
  fds=$(find "/proc/$node_pid/fd" -mindepth 1 -maxdepth 1 | wc -l)
  echo "$rss $threads $fds"
}
jobs_done() { grep -c ' INFO job .* done · ' "$work/run.log" || true; }
alive() { [ "$(readlink "/proc/$node_pid/exe" 2>/dev/null)" = "$tideloom" ]; }

sleep "$warmup"
if ! alive || [ "$(jobs_done)" -lt 1 ]; then
  echo "run_soak_bench.sh: tideloom run did no job in its first ${warmup} s" >&2
  cat "$work/run.log" >&2
  exit 2
fi
read -r rss0 threads0 fds0 <<<"$(sample)"
jobs0=$(jobs_done)
sleep "$seconds"
if ! alive; then
  echo "run_soak_bench.sh: tideloom run ended during the measurement" >&2
  tail -n 20 "$work/run.log" >&2
  exit 2
fi
read -r rss1 threads1 fds1 <<<"$(sample)"
jobs=$(($(jobs_done) - jobs0))
failed=$(grep -c ' WARN \| ERROR ' "$work/run.log" || true)

kill -TERM "$node_pid"
stopped_ok=0
if wait "$node_pid"; then
  tail -n 1 "$work/run.log" | grep -q ' INFO stopped cleanly$' && stopped_ok=1
fi
node_pid=""

growth=$((rss1 - rss0))
echo "== run soak: tideloom run --interval 1s against $url, a job every 200 ms, ${seconds} s after ${warmup} s"
echo "   ${jobs} jobs done, ${failed} WARN/ERROR lines; RSS ${rss0} -> ${rss1} KiB," \
  "threads ${threads0} -> ${threads1}, open descriptors ${fds0} -> ${fds1}"
verdict "run soak memory" "$([ "$growth" -le 1024 ] && echo 1 || echo 0)" "RSS growth ${growth} KiB (goal <= 1024)"
verdict "run soak threads" "$([ "$threads1" -le "$threads0" ] && echo 1 || echo 0)" \
  "${threads0} -> ${threads1} (goal: no growth)"
verdict "run soak descriptors" "$([ "$fds1" -le "$fds0" ] && echo 1 || echo 0)" "${fds0} -> ${fds1} (goal: no growth)"
verdict "run soak jobs" "$([ "$jobs" -ge 1 ] && [ "$failed" -eq 0 ] && echo 1 || echo 0)" \
  "${jobs} jobs done, ${failed} failures"
verdict "run soak stops on SIGTERM" "$stopped_ok" "status 0 and \"stopped cleanly\" as the last line"
exit "$BENCH_FAILED"
