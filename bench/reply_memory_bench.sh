#!/usr/bin/env bash
# Memory of the largest API reply: `tideloom jobs` given a jobs reply of exactly the client's cap
# (2 MiB) shaped to cost the most memory once decoded. Goal: peak RSS at most 128 MiB. One byte
# more must be refused.
set -euo pipefail
build=$(cd "${1:?usage: reply_memory_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
start_server "$build"

cap=$((2 * 1024 * 1024))  # kMaxApiReply in src/client/exchange.hpp
home=$(mktemp -d)
out=$(mktemp)
trap 'rm -rf "$home" "$out"; kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true' EXIT

run_jobs() {  # run_jobs BYTES: tideloom jobs against a reply of BYTES; its stderr lands in $out
  env -i PATH="$PATH" HOME="$home" NODE_TOKEN=bench SERVER_URL="$SERVER_URL/worst/$1" \
    "$build/bin/peak_rss" "$build/bin/tideloom" jobs >/dev/null 2>"$out"
}

echo "== memory: tideloom jobs with a $cap-byte reply of nested empty objects (server $SERVER_URL)"
if ! run_jobs "$cap"; then
  echo "tideloom jobs failed at the cap:" >&2
  cat "$out" >&2
  exit 1
fi
kib=$(awk '/^peak_rss / { print $2 }' "$out")
mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
ok=$(awk -v k="$kib" 'BEGIN { print (k <= 128 * 1024) ? 1 : 0 }')
verdict reply-memory "$ok" "peak RSS $mib MiB for a reply at the cap (goal <= 128 MiB)"

if run_jobs $((cap + 1)); then
  verdict reply-cap 0 "a reply one byte above the cap was accepted"
else
  verdict reply-cap 1 "a reply one byte above the cap is refused: $(grep -v '^peak_rss' "$out" | head -n1)"
fi
exit "$BENCH_FAILED"
