#!/usr/bin/env bash
# Memory of the largest held reply: `tideloom profile` and `tideloom status` given a profile of
# exactly the client's cap (64 MiB), once with its bulk in a member that fills no field (nested
# empty objects, the shape that costs the most once built) and once as one long name; `tideloom
# run` given a pending-jobs reply of the cap. Goal: peak RSS at most 128 MiB. One byte more must
# be refused.
set -euo pipefail
build=$(cd "${1:?usage: reply_memory_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
start_server "$build"

cap=$((64 * 1024 * 1024))  # kMaxApiReply in src/client/exchange.hpp
home=$(mktemp -d)
out=$(mktemp)
trap 'rm -rf "$home" "$out"; kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true' EXIT

run_at() {  # run_at SHAPE BYTES COMMAND...: tideloom COMMAND against that profile; its stderr lands in $out
  local shape=$1 bytes=$2
  shift 2
  env -i PATH="$PATH" HOME="$home" NODE_TOKEN=bench SERVER_URL="$SERVER_URL/$shape/$bytes" \
    "$build/bin/peak_rss" "$build/bin/tideloom" "$@" >/dev/null 2>"$out"
}

for shape in worst long-name; do
  for command in profile status "profile --json" "status --json"; do
    echo "== memory: tideloom $command with a $cap-byte profile ($shape, server $SERVER_URL)"
    # shellcheck disable=SC2086  # the command and its flag are separate words
    if ! run_at "$shape" "$cap" $command; then
      echo "tideloom $command failed at the cap:" >&2
      cat "$out" >&2
      exit 1
    fi
    kib=$(awk '/^peak_rss / { print $2 }' "$out")
    mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
    ok=$(awk -v k="$kib" 'BEGIN { print (k <= 128 * 1024) ? 1 : 0 }')
    verdict "reply-memory ($command, $shape)" "$ok" "peak RSS $mib MiB for a reply at the cap (goal <= 128 MiB)"
  done
done

# `run` given a pending-jobs reply at the cap: as long a list of jobs as fits (each job of one byte
# each way, so that they run fast), and one job beside members that fill no field. The peak comes
# with the reply, before its jobs run: it is read once a few have run, then the node is ended (a
# stop would wait for the whole list).
for shape in jobs worst; do
  echo "== memory: tideloom run with a $cap-byte pending-jobs reply ($shape, server $SERVER_URL)"
  env -i PATH="$PATH" HOME="$home" NODE_TOKEN=bench SERVER_URL="$SERVER_URL/pending-$shape/$cap" \
    setsid "$build/bin/tideloom" run </dev/null >"$out" 2>&1 &
  node=$!
  want=$([ "$shape" = jobs ] && echo 20 || echo 1)
  for _ in $(seq 1 600); do
    [ "$(grep -c ' done · ' "$out" || true)" -ge "$want" ] && break
    kill -0 "$node" 2>/dev/null || break
    sleep 0.05
  done
  done_jobs=$(grep -c ' done · ' "$out" || true)
  kib=$(awk '/^VmHWM:/ { print $2 }' "/proc/$node/status" 2>/dev/null || true)
  kill -KILL "$node" 2>/dev/null || true
  wait "$node" 2>/dev/null || true
  if [ "$done_jobs" -lt "$want" ] || [ -z "$kib" ]; then
    echo "tideloom run did not run the jobs of a pending-jobs reply at the cap:" >&2
    cat "$out" >&2
    exit 1
  fi
  mib=$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')
  ok=$(awk -v k="$kib" 'BEGIN { print (k <= 128 * 1024) ? 1 : 0 }')
  verdict "reply-memory (run, pending $shape)" "$ok" "peak RSS $mib MiB for a pending-jobs reply at the cap (goal <= 128 MiB)"
done

if run_at worst $((cap + 1)) status; then
  verdict reply-cap 0 "a reply one byte above the cap was accepted"
else
  verdict reply-cap 1 "a reply one byte above the cap is refused: $(grep -v '^peak_rss' "$out" | head -n1)"
fi
exit "$BENCH_FAILED"
