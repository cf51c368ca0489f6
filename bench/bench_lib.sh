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

# start_devserver BUILD_DIR DEVSERVER_FLAGS…: checks that tideloom and the dev server were built,
# makes the work directory $work, starts the dev server with the flags on a free port and sets
# tideloom, devserver, server_pid and url; node_pid starts empty. At exit the node and the server
# are ended and $work removed. The server's stdout is $work/devserver.out, its log devserver.log.
start_devserver() {
  local build=$1
  shift
  tideloom="$build/bin/tideloom"
  devserver="$build/bin/tideloom-devserver"
  for need in "$tideloom" "$devserver"; do
    if [ ! -x "$need" ]; then
      echo "$(basename "$0"): $need is missing (build it first)" >&2
      exit 2
    fi
  done
  work=$(mktemp -d)
  server_pid=""
  node_pid=""
  trap end_devserver_run EXIT
  "$devserver" --port 0 --token T "$@" >"$work/devserver.out" 2>"$work/devserver.log" &
  server_pid=$!
  url=""
  for _ in $(seq 1 200); do
    url=$(sed -n 's/^tideloom-devserver listening on \(http:[^ ]*\)$/\1/p' "$work/devserver.out")
    [ -n "$url" ] && break
    sleep 0.05
  done
  if [ -z "$url" ]; then
    echo "$(basename "$0"): the dev server did not start" >&2
    cat "$work/devserver.log" >&2
    exit 2
  fi
}

end_devserver_run() {
  for pid in "$node_pid" "$server_pid"; do
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
