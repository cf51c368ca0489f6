#!/usr/bin/env bash
# Start-up cost of a one-shot command: `tideloom status` beside a bare curl GET of the same URL
# against the loopback bench server. curl sends the same token, content type and gzip offer and
# decodes the reply, so both move the same bytes. The two alternate in short hyperfine rounds,
# so that a load that comes and goes on the machine falls on both alike; the medians of all runs
# are compared. Goal: tideloom/curl at most 1.0.
set -euo pipefail
build=$(cd "${1:?usage: status_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
rounds="${ROUNDS:-10}"
runs="${RUNS:-30}"

tideloom="$build/bin/tideloom"
if [ ! -x "$tideloom" ]; then
  echo "status_bench.sh: $tideloom is missing (build it first)" >&2
  exit 2
fi
work=$(mktemp -d)
start_server "$build"
trap 'kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT

# The settings come from the environment alone: no config file is read or written.
export HOME="$work" XDG_CONFIG_HOME="$work" SERVER_URL="$SERVER_URL" NODE_TOKEN=bench-token
if ! "$tideloom" status >/dev/null; then
  echo "status_bench.sh: tideloom status failed against $SERVER_URL" >&2
  exit 2
fi
curl_cmd="curl -s -H 'X-Node-Token: bench-token' -H 'Content-Type: application/json' -H 'Accept-Encoding: gzip'"
curl_cmd="$curl_cmd --compressed $SERVER_URL/api/node/me"

echo "== status: tideloom status vs curl GET $SERVER_URL/api/node/me, $rounds rounds of $runs runs each"
alternate_rounds "$rounds" "$work" -N --warmup 3 --runs "$runs" \
  -n tideloom "$tideloom status" -n curl "$curl_cmd"

ours=$(median_ms "$work/tideloom.times")
theirs=$(median_ms "$work/curl.times")
ratio=$(ratio_of "$ours" "$theirs")
ok=$(awk -v r="$ratio" 'BEGIN { print (r <= 1.0) ? 1 : 0 }')
verdict status "$ok" "median tideloom $ours ms, curl $theirs ms over $((rounds * runs)) runs each, ratio $ratio (goal <= 1.0)"
exit "$BENCH_FAILED"
