#!/usr/bin/env bash
# Idle cost of the headless node: `tideloom run` without a terminal against the loopback dev
# server with no jobs to hand out, heartbeating at the default 30 s interval, measured over 60
# seconds after its first cycle. Goals: CPU time at most 0.1% of one core, resident memory
# (peak and current) at most 12 MiB.
set -euo pipefail
build=$(cd "${1:?usage: run_idle_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
seconds="${IDLE_SECONDS:-60}"

# The dev server on a free port, with jobs so rare that none comes during the run.
start_devserver "$build" --job-every 1000h

# As a service manager starts it: a session of its own, no terminal, nothing on standard input.
env -i PATH=/usr/bin:/bin HOME="$work" SERVER_URL="$url" NODE_TOKEN=T \
  setsid "$tideloom" run </dev/null >"$work/run.log" 2>&1 &
node_pid=$!
heartbeats() { grep -c ' POST /api/nodes/heartbeat 200$' "$work/devserver.log" || true; }
for _ in $(seq 1 200); do
  [ "$(heartbeats)" -ge 1 ] && break
  sleep 0.05
done
if [ "$(heartbeats)" -lt 1 ] || [ "$(readlink "/proc/$node_pid/exe" 2>/dev/null)" != "$tideloom" ]; then
  echo "run_idle_bench.sh: tideloom run did not start its first cycle" >&2
  cat "$work/run.log" >&2
  exit 2
fi
sleep 2

ticks() { awk '{ print $14 + $15 }' "/proc/$node_pid/stat"; }
hz=$(getconf CLK_TCK)
beats_before=$(heartbeats)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
if [ ! -d "/proc/$node_pid" ]; then
  echo "run_idle_bench.sh: tideloom run ended during the measurement" >&2
  cat "$work/run.log" >&2
  exit 2
fi
beats=$(($(heartbeats) - beats_before))
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$node_pid/status")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$node_pid/status")
anon=$(awk '/^RssAnon:/ { print $2 }' "/proc/$node_pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$node_pid/status")

kill -TERM "$node_pid"
stopped_ok=0
if wait "$node_pid"; then
  tail -n 1 "$work/run.log" | grep -q ' INFO stopped cleanly$' && stopped_ok=1
fi
node_pid=""

cpu=$(awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "%.3f", (b - a) / hz / (e - s) * 100 }')
cpu_ms=$(awk -v a="$before" -v b="$after" -v hz="$hz" 'BEGIN { printf "%.0f", (b - a) / hz * 1000 }')
wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
hwm_mib=$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')
rss_mib=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
anon_mib=$(awk -v k="$anon" 'BEGIN { printf "%.1f", k / 1024 }')

echo "== run idle: tideloom run against $url, ${wall} s, ${beats} heartbeats"
echo "   CPU ${cpu_ms} ms in ${wall} s = ${cpu}% of one core; RSS peak ${hwm_mib} MiB, now ${rss_mib} MiB" \
  "(${anon_mib} MiB anonymous, the rest pages of the program and its libraries); ${threads} threads"
verdict "run idle CPU" "$(awk -v c="$cpu" 'BEGIN { print (c <= 0.1) ? 1 : 0 }')" "${cpu}% of one core (goal <= 0.1%)"
verdict "run idle memory" "$(awk -v h="$hwm" 'BEGIN { print (h <= 12 * 1024) ? 1 : 0 }')" \
  "peak RSS ${hwm_mib} MiB, current ${rss_mib} MiB (goal <= 12 MiB)"
verdict "run stops on SIGTERM" "$stopped_ok" "status 0 and \"stopped cleanly\" as the last line"
exit "$BENCH_FAILED"
