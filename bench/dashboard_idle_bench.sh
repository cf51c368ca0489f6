#!/usr/bin/env bash
# Idle cost of the dashboard: tideloom in a real 80x24 terminal (tmux) against the loopback dev
# server with no jobs to hand out, twelve events in its list (the p and r keys put them there),
# measured over 60 seconds (IDLE_SECONDS). Goals: CPU time at most 0.3% of one core, resident
# memory (peak) at most 16 MiB, at most 300 bytes per second written to the terminal, and, over
# a second window as long, at most 2 thread creations per minute (counted by strace).
set -euo pipefail
build=$(cd "${1:?usage: dashboard_idle_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
seconds="${IDLE_SECONDS:-60}"

tideloom="$build/bin/tideloom"
devserver="$build/bin/tideloom-devserver"
for need in "$tideloom" "$devserver"; do
  if [ ! -x "$need" ]; then
    echo "dashboard_idle_bench.sh: $need is missing (build it first)" >&2
    exit 2
  fi
done
for tool in tmux strace; do
  if ! command -v "$tool" >/dev/null; then
    echo "dashboard_idle_bench.sh: $tool is not installed (scripts/install-deps)" >&2
    exit 2
  fi
done

work=$(mktemp -d)
socket="tideloom-bench-$$"
server_pid=""
strace_pid=""
cleanup() {
  [ -n "$strace_pid" ] && kill "$strace_pid" 2>/dev/null || true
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

# The program records its pid, then becomes tideloom in an 80x24 pane whose output is recorded.
cat >"$work/run.sh" <<EOF
echo \$\$ > "$work/pid"
exec env -i PATH=/usr/bin:/bin TERM=tmux-256color HOME="$work" SERVER_URL="$url" NODE_TOKEN=T "$tideloom"
EOF
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s bench "sh -c 'while [ ! -e $work/go ]; do sleep 0.02; done; exec sh $work/run.sh'"
tmux -L "$socket" pipe-pane -o -t bench "cat >> '$work/raw'"
touch "$work/go"
screen() { tmux -L "$socket" capture-pane -p -t bench; }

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
for _ in $(seq 1 200); do
  screen | grep -q "Live  ONLINE" && break
  sleep 0.05
done
# Twelve events: pause and resume six times each, the last one a resume.
for key in p r p r p r p r p r p r; do
  tmux -L "$socket" send-keys -t bench "$key"
  sleep 0.2
done
sleep 2

ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
bytes_before=$(stat -c %s "$work/raw")
before=$(ticks)
start=$(date +%s.%N)
sleep "$seconds"
after=$(ticks)
end=$(date +%s.%N)
bytes_after=$(stat -c %s "$work/raw")
# Thread creations in a window of their own: a tracer costs the traced process a little CPU.
strace -f -qq -e trace=clone,clone3 -o "$work/strace.log" -p "$pid" 2>/dev/null &
strace_pid=$!
sleep "$seconds"
kill "$strace_pid" 2>/dev/null || true
wait "$strace_pid" 2>/dev/null || true
strace_pid=""
if [ ! -d "/proc/$pid" ]; then
  echo "dashboard_idle_bench.sh: tideloom ended during the run" >&2
  exit 2
fi
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")
created=$(grep -cE 'clone.* = [1-9][0-9]*$' "$work/strace.log" || true)  # one line per call that returned a thread
screen_ok=0
screen | grep -q "TIDELOOM MINER" && screen | grep -q "share resumed" && screen | grep -q "\[q\] quit" && screen_ok=1

wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }')
cpu=$(awk -v a="$before" -v b="$after" -v hz="$hz" -v w="$wall" 'BEGIN { printf "%.3f", (b - a) / hz / w * 100 }')
cpu_secs=$(awk -v a="$before" -v b="$after" -v hz="$hz" 'BEGIN { printf "%.2f", (b - a) / hz }')
hwm_mib=$(awk -v k="$hwm" 'BEGIN { printf "%.1f", k / 1024 }')
rss_mib=$(awk -v k="$rss" 'BEGIN { printf "%.1f", k / 1024 }')
per_minute=$(awk -v n="$created" -v w="$seconds" 'BEGIN { printf "%.1f", n * 60 / w }')
rate=$(awk -v a="$bytes_before" -v b="$bytes_after" -v w="$wall" 'BEGIN { printf "%.0f", (b - a) / w }')

echo "== dashboard idle: tideloom in an 80x24 tmux pane, twelve events, against $url, ${wall} s"
echo "   CPU ${cpu_secs} s = ${cpu}% of one core; RSS peak ${hwm_mib} MiB, now ${rss_mib} MiB; ${threads} threads," \
  "${created} created; $((bytes_after - bytes_before)) bytes to the terminal"
verdict "idle CPU" "$(awk -v c="$cpu" 'BEGIN { print (c <= 0.3) ? 1 : 0 }')" "${cpu}% of one core (goal <= 0.3%)"
verdict "idle memory" "$(awk -v h="$hwm" 'BEGIN { print (h <= 16 * 1024) ? 1 : 0 }')" \
  "peak RSS ${hwm_mib} MiB, current ${rss_mib} MiB (goal <= 16 MiB)"
verdict "idle threads" "$(awk -v n="$per_minute" 'BEGIN { print (n <= 2) ? 1 : 0 }')" \
  "${per_minute} thread creations per minute (goal <= 2)"
verdict "idle output" "$(awk -v r="$rate" 'BEGIN { print (r <= 300) ? 1 : 0 }')" "${rate} bytes/s to the terminal (goal <= 300)"
verdict "dashboard on screen" "$screen_ok" "header, newest events and key help still drawn at the end"
exit "$BENCH_FAILED"
