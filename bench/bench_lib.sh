# Shared by the benchmark scripts (sourced, not run): the loopback bench server and figures.

# start_server BUILD_DIR: starts bench_server, sets SERVER_URL, stops it when the script exits.
start_server() {
  local bin="$1/bin/bench_server"
  local portfile
  portfile=$(mktemp)
  "$bin" >"$portfile" &
  SERVER_PID=$!
  trap 'kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true' EXIT
  local port=""
  for _ in $(seq 1 200); do
    port=$(head -n1 "$portfile" 2>/dev/null || true)
    [ -n "$port" ] && break
    sleep 0.05
  done
  rm -f "$portfile"
  if [ -z "$port" ]; then
    echo "bench server did not start" >&2
    return 1
  fi
  SERVER_URL="http://127.0.0.1:$port"
}

# verdict NAME OK(0|1) TEXT: one summary line; a missed goal makes the script fail.
verdict() {
  if [ "$2" = 1 ]; then
    echo "[goal met]    $1: $3"
  else
    echo "[goal MISSED] $1: $3"
    BENCH_FAILED=1
  fi
}

# The median of a file of times in seconds (one per line), in milliseconds with two decimals.
median_ms() {
  sort -g "$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f", m * 1000 }'
}

# Runs hyperfine ROUNDS times with the given options and its two commands (ours first, the
# reference second), appending each run's seconds to WORK/tideloom.times and WORK/curl.times.
# Short alternating rounds let a load that comes and goes on the machine fall on both alike.
alternate_rounds() {
  local rounds="$1" work="$2"
  shift 2
  for _ in $(seq 1 "$rounds"); do
    hyperfine --style none --export-json "$work/round.json" "$@" >/dev/null
    jq -r '.results[0].times[]' "$work/round.json" >>"$work/tideloom.times"
    jq -r '.results[1].times[]' "$work/round.json" >>"$work/curl.times"
  done
}

# A / B with three decimals.
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
