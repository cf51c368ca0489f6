#!/usr/bin/env bash
# The job list of a node with a long history: `tideloom jobs --json` and `tideloom jobs` against a
# loopback server sending a 256 MiB list (about two million items shaped as the dev server's).
# Side by side in one hyperfine run: the transfer alone (`curl -s -o /dev/null URL`) and the same
# reply through jq (`curl -s URL | jq -c .`). Goals: peak RSS of each tideloom command at most
# 64 MiB; `jobs --json` at most 0.1 of the jq pipeline and at most 5 times the transfer alone;
# `jobs` at most 0.1 of the jq pipeline.
set -euo pipefail
build=$(cd "${1:?usage: list_bench.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
BENCH_FAILED=0
runs="${RUNS:-5}"
bytes=$((256 * 1024 * 1024))

tideloom="$build/bin/tideloom"
work=$(mktemp -d)
start_server "$build"
trap 'kill "$SERVER_PID" 2>/dev/null; wait "$SERVER_PID" 2>/dev/null || true; rm -rf "$work"' EXIT

base="$SERVER_URL/job-list/$bytes"
url="$base/api/node/jobs"
export HOME="$work" XDG_CONFIG_HOME="$work" SERVER_URL="$base" NODE_TOKEN=bench-token
curl -s -o "$work/reply.json" "$url"  # the server makes the list once, here
items=$(grep -o '"job_type"' "$work/reply.json" | wc -l)
size=$(stat -c %s "$work/reply.json")
echo "== job list: $size bytes, $items items (server $SERVER_URL)"

# The output first: the reply's items are in the encoder's own form, so --json prints the reply.
if ! "$tideloom" jobs --json >"$work/ours.json"; then
  echo "list_bench.sh: tideloom jobs --json failed" >&2
  exit 1
fi
printf '\n' >>"$work/reply.json"
if cmp -s "$work/ours.json" "$work/reply.json"; then
  verdict list-output 1 "jobs --json printed the $items items byte for byte"
else
  verdict list-output 0 "jobs --json printed something else than the reply"
fi
rm -f "$work/ours.json" "$work/reply.json"

peak_mib() {  # peak_mib ARGS...: peak RSS in MiB of tideloom ARGS, output discarded
  "$build/bin/peak_rss" "$tideloom" "$@" 2>"$work/rss" >/dev/null
  awk '/^peak_rss / { printf "%.1f", $2 / 1024 }' "$work/rss"
}
for command in "jobs --json" "jobs"; do
  # shellcheck disable=SC2086
  mib=$(peak_mib $command)
  ok=$(awk -v m="$mib" 'BEGIN { print (m <= 64) ? 1 : 0 }')
  verdict "list-memory ($command)" "$ok" "peak RSS $mib MiB (goal <= 64 MiB)"
done

echo "== time: $runs runs each, side by side"
hyperfine --style none --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n "tideloom jobs --json" "$tideloom jobs --json >/dev/null" \
  -n "tideloom jobs" "$tideloom jobs >/dev/null" \
  -n "curl | jq -c ." "curl -s $url | jq -c . >/dev/null" \
  -n "curl -o /dev/null" "curl -s -o /dev/null $url" >/dev/null
median() { jq -r ".results[$1].median" "$work/times.json"; }
json=$(median 0)
table=$(median 1)
jq_time=$(median 2)
transfer=$(median 3)
ms() { awk -v s="$1" 'BEGIN { printf "%.1f ms", s * 1000 }'; }
echo "medians: jobs --json $(ms "$json"), jobs $(ms "$table"), curl | jq $(ms "$jq_time"), transfer $(ms "$transfer")"
r=$(ratio_of "$json" "$jq_time")
verdict "list-json-vs-jq" "$(awk -v r="$r" 'BEGIN { print (r <= 0.1) ? 1 : 0 }')" "jobs --json / curl|jq = $r (goal <= 0.1)"
r=$(ratio_of "$json" "$transfer")
verdict "list-json-vs-transfer" "$(awk -v r="$r" 'BEGIN { print (r <= 5) ? 1 : 0 }')" \
  "jobs --json / transfer alone = $r (goal <= 5)"
r=$(ratio_of "$table" "$jq_time")
verdict "list-table-vs-jq" "$(awk -v r="$r" 'BEGIN { print (r <= 0.1) ? 1 : 0 }')" "jobs / curl|jq = $r (goal <= 0.1)"
exit "$BENCH_FAILED"
