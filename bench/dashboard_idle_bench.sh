#!/usr/bin/env bash
# Idle cost of the dashboard: tideloom in a real terminal (tmux) against the loopback dev server
# with no jobs to hand out, measured over 30 seconds after a short settling time. Goals: CPU time
# at most 0.5% of one core, resident memory (peak and current) at most 16 MiB.
set -euo pipefail
build=$(cd "${1:?usage: dashboard_idle_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
seconds="${IDLE_SECONDS:-30}"

tideloom="$build/bin/tideloom"
devserver="$build/bin/tideloom-devserver"
for need in "$tideloom" "$devserver"; do
  if [ ! -x "$need" ]; then
    echo "dashboard_idle_bench.sh: $need is missing (build it first)" >&2
    exit 2
  fi
done
if ! command -v tmux >/dev/null; then
  echo "dashboard_idle_bench.sh: tmux is not installed" >&2
  exit 2
fi

work=$(mktemp -d)
socket="tideloom-bench-$$"
server_pid=""
cleanup() {
  tmux -L "$socket" kill-server 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The dev server on a free port, with jobs so rare that none comes during the run.
"$devserver" --port 0 --token T --job-every 1000h >"$work/devserver.log" 2>&1 &
server_pid=$!
url=""
for _ in $(seq 1 200); do
  url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/devserver.log" | head -n1)
  [ -n "$url" ] && break
  sleep 0.05
done
if [ -z "$url" ]; then
  echo "dashboard_idle_bench.sh: the dev server did not start" >&2
  cat "$work/devserver.log" >&2
  exit 2
fi

# The program records its pid, then becomes tideloom in a 100x40 pane.
cat >"$work/run.sh" <<EOF
echo \$\$ > "$work/pid"
exec env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME="$work" SERVER_URL="$url" NODE_TOKEN=T "$tideloom"
EOF
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 40 -s bench "sh '$work/run.sh'"

pid=""
for _ in $(seq 1 200); do
  pid=$(cat "$work/pid" 2>/dev/null || true)
  [ -n "$pid" ] && [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$tideloom" ] && break
  pid=""
  sleep 0.05
done
if [ -z "$pid" ]; then
  echo "dashboard_idle_bench.sh: tideloom did not start" >&2
  exit 2
fi
# Until the first profile is on screen, then a little longer for the agent's first cycle.
for _ in $(seq 1 200); do
  tmux -L "$socket" capture-pane -p -t bench | grep -q "Live  ONLINE" && break
  sleep 0.05
done
sleep 2

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
if [ ! -d "/proc/$pid" ]; then
  echo "dashboard_idle_bench.sh: tideloom ended during the run" >&2
  exit 2
fi
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
screen_ok=0
tmux -L "$socket" capture-pane -p -t bench | grep -q "TIDELOOM MINER" && screen_ok=1

cpu=$(awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$start" -v e="$end" \
  'BEGIN { printf "%.3f", (b - a) / hz / (e - s) * 100 }')
cpu_secs=$(awk -v a="$before" -v b="$after" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')
wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
hwm_mib=$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')
rss_mib=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')

echo "== dashboard idle: tideloom in tmux against $url, ${wall} s"
echo "   CPU ${cpu_secs} s in ${wall} s = ${cpu}% of one core; RSS peak ${hwm_mib} MiB, now ${rss_mib} MiB; ${threads} threads"
verdict "idle CPU" "$(awk -v c="$cpu" 'BEGIN { print (c <= 0.5) ? 1 : 0 }')" "${cpu}% of one core (goal <= 0.5%)"
verdict "idle memory" "$(awk -v h="$hwm" 'BEGIN { print (h <= 16 * 1024) ? 1 : 0 }')" \
  "peak RSS ${hwm_mib} MiB, current ${rss_mib} MiB (goal <= 16 MiB)"
verdict "dashboard on screen" "$screen_ok" "the dashboard was still drawn at the end"
exit "$BENCH_FAILED"
