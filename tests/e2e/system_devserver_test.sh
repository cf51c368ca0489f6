#!/usr/bin/env bash
# The dev server on its own, over HTTP with curl: tokens, every endpoint and its envelope, the
# checks behind a completion, pause and resume, liveness, and JSON errors for bad requests.
source "$(dirname "$0")/system_common.sh"
need_binaries TIDELOOM_DEVSERVER
command -v curl >/dev/null || fail "curl is not installed (scripts/install-deps installs it)"

# --- a generated token is printed at start ---
"$TIDELOOM_DEVSERVER" --port 0 >"$WORK/gen.out" 2>"$WORK/gen.log" &
gen_pid=$!
gen_token() { sed -n 's/^node token: //p' "$WORK/gen.out" | grep -q .; }
wait_for 15 "a generated token line" gen_token
kill "$gen_pid"; wait "$gen_pid" || fail "the dev server did not exit cleanly on SIGTERM"
head -n 1 "$WORK/gen.out" | grep -q '^tideloom-devserver listening on http://127\.0\.0\.1:[0-9]\+$' ||
  fail "first line is not the URL line: $(head -n 1 "$WORK/gen.out")"

# --- the server under test ---
TOKEN=devserver-test-token
start_devserver --token "$TOKEN" --token second-node --interval 300ms --job-every 100ms \
  --download-bytes 100000 --upload-bytes 3000

# expect STATUS METHOD PATH TOKEN [BODY]: checks the status and that the body is JSON; sets BODY.
expect() {
  local want=$1
  shift
  local out
  out=$(api "$@")
  STATUS=${out##*$'\n'}
  BODY=${out%$'\n'*}
  [ "$STATUS" = "$want" ] || fail "$1 $2: status $STATUS, want $want; body: $BODY"
  case $BODY in
    \{*\}) ;;
    *) fail "$1 $2: body is not a JSON object: $BODY" ;;
  esac
}

# --- tokens ---
expect 401 GET /api/node/me ""
grep -q '"error"' <<<"$BODY" || fail "401 without an error message: $BODY"
expect 401 GET /api/node/me wrong-token
expect 401 POST /api/nodes/heartbeat "" '{}'
expect 401 GET /api/nodes/jobs/pending "${TOKEN}x"
expect 401 POST /api/node/pause "" "{}"

# --- profile: every field, OFFLINE before any heartbeat ---
expect 200 GET /api/node/me "$TOKEN"
for key in node_id name enabled_state online_state max_bandwidth_mbps jobs_total jobs_completed \
  jobs_failed verified_bytes credits level level_title xp xp_next progress last_cpu_percent last_ram_percent; do
  grep -q "\"$key\":" <<<"$BODY" || fail "profile lacks \"$key\": $BODY"
done
[ "$(echo "$BODY" | json_value online_state)" = OFFLINE ] || fail "online before any heartbeat: $BODY"
[ "$(echo "$BODY" | json_value level_title)" = Spark ] || fail "level 1 is not Spark: $BODY"
[ "$(echo "$BODY" | json_value level)" = 1 ] || fail "a new node is not level 1: $BODY"

# --- heartbeat: recorded, ONLINE, then OFFLINE after three intervals without one ---
expect 200 POST /api/nodes/heartbeat "$TOKEN" '{"cpu_percent":37.5,"net_rx_bytes":1000,"net_tx_bytes":2000,"ram_percent":50}'
[ "$(echo "$BODY" | json_value enabled_state)" = ENABLED ] || fail "heartbeat reply: $BODY"
expect 200 GET /api/node/me "$TOKEN"
[ "$(echo "$BODY" | json_value last_cpu_percent)" = 37.5 ] || fail "cpu not recorded: $BODY"
[ "$(echo "$BODY" | json_value last_ram_percent)" = 50.0 ] || fail "ram not recorded: $BODY"
offline() { api GET /api/node/me "$TOKEN" | grep -q '"online_state":"OFFLINE"'; }
wait_for 10 "OFFLINE after three silent intervals" offline
# the other node is untouched
expect 200 GET /api/node/me second-node
[ "$(echo "$BODY" | json_value last_cpu_percent)" = null ] || fail "heartbeat leaked to the other node: $BODY"

# --- bad requests: JSON errors, never a crash ---
expect 400 POST /api/nodes/heartbeat "$TOKEN" '{"cpu_percent":'
expect 400 POST /api/nodes/heartbeat "$TOKEN" '[1,2]'
expect 400 POST /api/nodes/heartbeat "$TOKEN" '{"cpu_percent":"high"}'
expect 405 GET /api/nodes/heartbeat "$TOKEN"
expect 405 DELETE /api/node/me "$TOKEN"
expect 405 POST /api/node/jobs "$TOKEN" '{}'
expect 404 GET /api/no/such/path "$TOKEN"
expect 404 POST /api/jobs/no-such-job/complete "$TOKEN" '{"success":true}'
expect 404 GET /files/no-such-job ""
expect 404 POST /upload/no-such-job "" 'abc'

# --- a job end to end ---
new_job() {
  expect 200 GET /api/nodes/jobs/pending "$TOKEN"
  [ "$(echo "$BODY" | json_value enabled_state)" = ENABLED ] || fail "pending reply: $BODY"
  JOB=$(echo "$BODY" | grep -o '"id":"[^"]*"' | tail -n 1 | cut -d'"' -f4)  # the newest
  [ -n "$JOB" ] || return 1
  grep -Eq '^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$' <<<"$JOB" || fail "job id is not a UUID: $JOB"
  grep -q '"job_type":"TEST_BANDWIDTH"' <<<"$BODY" || fail "job type: $BODY"
  grep -q "\"download_url\":\"$DEVSERVER_URL/files/$JOB\"" <<<"$BODY" || fail "download_url: $BODY"
  grep -q "\"upload_url\":\"$DEVSERVER_URL/upload/$JOB\"" <<<"$BODY" || fail "upload_url: $BODY"
  grep -q '"download_bytes":100000' <<<"$BODY" || fail "download_bytes: $BODY"
  grep -q '"upload_bytes":3000' <<<"$BODY" || fail "upload_bytes: $BODY"
}
wait_for 10 "a pending job" new_job

curl -s -o "$WORK/file" "$DEVSERVER_URL/files/$JOB"
[ "$(wc -c <"$WORK/file")" -eq 100000 ] || fail "test file is $(wc -c <"$WORK/file") bytes, want 100000"
curl -s -o "$WORK/file2" "$DEVSERVER_URL/files/$JOB"
cmp -s "$WORK/file" "$WORK/file2" || fail "the test file is not deterministic"
SHA=$(sha256sum "$WORK/file" | cut -d' ' -f1)

perl -e 'print map { chr((17 * $_) % 251) } 0 .. 2999' >"$WORK/upload"
perl -e 'print map { chr((17 * $_ + 1) % 251) } 0 .. 2999' >"$WORK/bad-upload"
up=$(curl -s -w '\n%{http_code}' -H 'Content-Type: application/octet-stream' --data-binary @"$WORK/bad-upload" "$DEVSERVER_URL/upload/$JOB")
[ "${up##*$'\n'}" = 400 ] || fail "a broken pattern was accepted: $up"
up=$(curl -s -H 'Content-Type: application/octet-stream' --data-binary @"$WORK/upload" "$DEVSERVER_URL/upload/$JOB")
[ "$up" = '{"received_bytes":3000}' ] || fail "upload reply: $up"

expect 400 POST "/api/jobs/$JOB/complete" "$TOKEN" '{"bytes_downloaded":100000}'
expect 404 POST "/api/jobs/$JOB/complete" second-node "{\"success\":true}"
report="{\"bytes_downloaded\":100000,\"bytes_uploaded\":3000,\"download_sha256\":\"$SHA\",\"success\":true}"
expect 200 POST "/api/jobs/$JOB/complete" "$TOKEN" "$report"
[ "$(echo "$BODY" | json_value verified_bytes)" = 103000 ] || fail "verified bytes: $BODY"
credits=$(echo "$BODY" | json_value credits)
awk -v c="$credits" 'BEGIN { exit !(c > 0) }' || fail "no credits booked: $BODY"
expect 409 POST "/api/jobs/$JOB/complete" "$TOKEN" "$report"
expect 404 GET "/files/$JOB" ""
GOOD=$JOB

# --- wrong digest, short upload, and a reported failure: FAILED, no credits ---
bad_reports=(
  "{\"bytes_downloaded\":100000,\"bytes_uploaded\":3000,\"download_sha256\":\"${SHA/a/b}0\",\"success\":true}"
  "{\"bytes_downloaded\":99999,\"bytes_uploaded\":3000,\"download_sha256\":\"$SHA\",\"success\":true}"
  "{\"bytes_downloaded\":100000,\"bytes_uploaded\":3001,\"download_sha256\":\"$SHA\",\"success\":true}"
)
for bad in "${bad_reports[@]}"; do
  wait_for 10 "a pending job" new_job
  curl -s -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @"$WORK/upload" "$DEVSERVER_URL/upload/$JOB"
  expect 422 POST "/api/jobs/$JOB/complete" "$TOKEN" "$bad"
done
wait_for 10 "a pending job" new_job
head -c 2000 "$WORK/upload" >"$WORK/short-upload"
curl -s -o /dev/null -H 'Content-Type: application/octet-stream' --data-binary @"$WORK/short-upload" "$DEVSERVER_URL/upload/$JOB"
expect 422 POST "/api/jobs/$JOB/complete" "$TOKEN" "{\"bytes_downloaded\":100000,\"bytes_uploaded\":2000,\"download_sha256\":\"$SHA\",\"success\":true}"
wait_for 10 "a pending job" new_job
expect 200 POST "/api/jobs/$JOB/complete" "$TOKEN" '{"error":"download status 500","success":false}'
[ "$BODY" = '{"credits":0,"verified_bytes":0}' ] || fail "failure report reply: $BODY"

expect 200 GET /api/node/me "$TOKEN"
[ "$(echo "$BODY" | json_value jobs_completed)" = 1 ] || fail "jobs_completed: $BODY"
[ "$(echo "$BODY" | json_value jobs_failed)" = 5 ] || fail "jobs_failed: $BODY"
[ "$(echo "$BODY" | json_value verified_bytes)" = 103000 ] || fail "verified_bytes: $BODY"

# --- job list newest first with RFC 3339 times; rewards only for the completed job ---
expect 200 GET /api/node/jobs "$TOKEN"
[ "$(echo "$BODY" | json_value id)" = "$JOB" ] || fail "job list is not newest first: $BODY"
grep -q "\"id\":\"$GOOD\",\"job_type\":\"TEST_BANDWIDTH\",\"status\":\"COMPLETED\"" <<<"$BODY" || fail "completed job: $BODY"
grep -q '"status":"FAILED"' <<<"$BODY" || fail "failed jobs: $BODY"
grep -Eq '"created_at":"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"' <<<"$BODY" || fail "created_at: $BODY"
expect 200 GET /api/node/rewards "$TOKEN"
[ "$(echo "$BODY" | grep -o '"job_id"' | wc -l)" -eq 1 ] || fail "rewards: $BODY"
grep -q "\"job_id\":\"$GOOD\"" <<<"$BODY" || fail "reward for the wrong job: $BODY"
[ "$(echo "$BODY" | json_value credits)" = "$credits" ] || fail "total credits: $BODY"

# --- pause and resume ---
expect 200 POST /api/node/pause "$TOKEN" '{}'
[ "$BODY" = '{"enabled_state":"PAUSED"}' ] || fail "pause reply: $BODY"
expect 200 POST /api/nodes/heartbeat "$TOKEN" '{}'
[ "$BODY" = '{"enabled_state":"PAUSED"}' ] || fail "heartbeat while paused: $BODY"
sleep 0.3  # three job periods: none may come while paused
expect 200 GET /api/nodes/jobs/pending "$TOKEN"
[ "$BODY" = '{"enabled_state":"PAUSED","jobs":[]}' ] || fail "jobs while paused: $BODY"
expect 200 POST /api/node/resume "$TOKEN" '{}'
[ "$BODY" = '{"enabled_state":"ENABLED"}' ] || fail "resume reply: $BODY"
wait_for 10 "a job after resume" new_job

# --- one log line per request, and a clean stop ---
[ "$(count_log POST /api/node/pause 200)" -eq 1 ] || fail "pause not logged once"
grep -q ' GET /api/node/me 401$' "$WORK/server.log" || fail "401 not logged"
! grep -q "$TOKEN" "$WORK/server.log" || fail "the token reached the log"
kill "$DEVSERVER_PID"
wait "$DEVSERVER_PID" || fail "the dev server did not exit cleanly on SIGTERM"
DEVSERVER_PID=
echo "ok"
