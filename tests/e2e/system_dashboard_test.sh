#!/usr/bin/env bash
# The whole system for real: the dashboard in a terminal against the dev server. Jobs complete
# and the run's totals grow; the report commands then show them; "p" stops new jobs while the
# heartbeats go on; "r" brings jobs back; "q" quits with status 0.
source "$(dirname "$0")/system_common.sh"
need_tmux
need_binaries TIDELOOM_BIN TIDELOOM_DEVSERVER

TOKEN=dashboard-e2e-token
start_devserver --token "$TOKEN" --name e2e-node --interval 1s --job-every 300ms \
  --download-bytes 200000 --upload-bytes 50000

# The node's settings come from the environment; its config directory is ours.
export APPDATA=$WORK/config HOME=$WORK/home SERVER_URL=$DEVSERVER_URL NODE_TOKEN=$TOKEN NODE_NAME=e2e-node
unset HEARTBEAT_INTERVAL NO_COLOR
mkdir -p "$HOME"

start_tmux "$(printf '%q start --interval 1s; echo $? >%q' "$TIDELOOM_BIN" "$WORK/exit")"

# The run's job count from the panel's "Session" line: "(N jobs · …)".
session_jobs() {
  screen | sed -n 's/.*Session .*(\([0-9]*\) jobs .*/\1/p' | head -n 1
}
session_jobs_at_least() {
  local n
  n=$(session_jobs)
  [ -n "$n" ] && [ "$n" -ge "$1" ]
}
profile_value() {
  api GET /api/node/me "$TOKEN" | head -n 1 | json_value "$1"
}

wait_for 30 "the dashboard" screen_has "TIDELOOM MINER"
screen_has "$DEVSERVER_URL" || fail "the header does not show the server URL"
wait_for 90 "three jobs done in this run" session_jobs_at_least 3
wait_for 10 "the profile on screen" screen_has "Live  ONLINE   Share  ENABLED"
screen | grep -q "done · +0\.[0-9]\{6\} credits · .* verified" || fail "no job's done line among the events"
screen | grep -q "Session   [0-9]*\.[0-9]\{6\}   (" || fail "no session line"
! screen | grep -q "Session   0\.000000" || fail "the session credits did not grow"
screen_has "Node  e2e-node" || fail "the node's name is not shown"

# --- the report commands see the same account ---
out=$("$TIDELOOM_BIN" status) || fail "status failed: $out"
grep -q '^● e2e-node · ONLINE/ENABLED · credits [0-9]*\.[0-9]\{6\} · jobs [0-9]\+ · [0-9.]\+ [KM]iB$' <<<"$out" ||
  fail "status line: $out"
jobs_done=$(echo "$out" | sed 's/.* · jobs \([0-9]*\) · .*/\1/')
[ "$jobs_done" -ge 3 ] || fail "status shows $jobs_done jobs done, want at least 3: $out"

out=$("$TIDELOOM_BIN" jobs) || fail "jobs failed: $out"
[ "$(echo "$out" | head -n 1)" = JOBS ] || fail "jobs title: $out"
echo "$out" | sed -n 2p | grep -q '^ID  *TYPE  *STATUS  *CREATED$' || fail "jobs header: $out"
[ "$(echo "$out" | grep -c '^[0-9a-f]\{8\}   TEST_BANDWIDTH   COMPLETED    [0-9-]*T[0-9:]*Z$')" -ge 3 ] ||
  fail "jobs does not list three completed jobs: $out"

out=$("$TIDELOOM_BIN" rewards) || fail "rewards failed: $out"
grep -q '^Total credits [0-9]*\.[0-9]\{6\}$' <<<"$out" || fail "rewards total: $out"
grep -q '^JOB  *CREDITS  *VERIFIED WHEN$' <<<"$out" || fail "rewards header: $out"
[ "$(echo "$out" | grep -c '^[0-9a-f]\{8\}  *0\.[0-9]\{6\}  *244\.14 KiB [0-9-]*T[0-9:]*Z$')" -ge 3 ] ||
  fail "rewards does not list three rewards of 250000 bytes: $out"

out=$("$TIDELOOM_BIN" profile) || fail "profile failed: $out"
for want in "TIDELOOM PROFILE" "Node  e2e-node" "Live  ONLINE   Share  ENABLED" "Rank  Lv.1 Spark" "completed · 0 failed ·"; do
  grep -qF "$want" <<<"$out" || fail "profile lacks \"$want\": $out"
done

# --- "p": no new jobs, heartbeats go on ---
send_key p
wait_for 10 "the pause on screen" screen_has "share paused"
wait_for 10 "the paused state from the server" screen_has "Share  PAUSED"
[ "$(profile_value enabled_state)" = PAUSED ] || fail "the server did not record the pause"
# The next heartbeat starts a cycle that sees PAUSED, so any cycle begun before is over.
beats=$(count_log POST /api/nodes/heartbeat 200)
next_beat() { [ "$(count_log POST /api/nodes/heartbeat 200)" -gt "$beats" ]; }
wait_for 10 "a heartbeat while paused" next_beat
jobs_total=$(profile_value jobs_total)
asks=$(count_log GET /api/nodes/jobs/pending)
paused_jobs=$(session_jobs)
beats=$(($(count_log POST /api/nodes/heartbeat 200) + 2))
wait_for 15 "three more heartbeats while paused" next_beat
[ "$(profile_value jobs_total)" = "$jobs_total" ] || fail "jobs were handed out while paused"
[ "$(count_log GET /api/nodes/jobs/pending)" = "$asks" ] || fail "the node asked for jobs while paused"
[ "$(session_jobs)" = "$paused_jobs" ] || fail "the run's job count grew while paused"
screen_has "Live  ONLINE" || fail "the node went offline while paused"

# --- "r": jobs again ---
send_key r
wait_for 10 "the resume on screen" screen_has "share resumed"
wait_for 10 "the enabled state from the server" screen_has "Share  ENABLED"
wait_for 60 "a job after resuming" session_jobs_at_least $((paused_jobs + 1))

# --- "q": a clean end ---
send_key q
exited() { [ -s "$WORK/exit" ]; }
wait_for 15 "the dashboard to quit" exited
[ "$(cat "$WORK/exit")" = 0 ] || fail "the dashboard exited with status $(cat "$WORK/exit")"
[ ! -e "$APPDATA/tideloom/config.json" ] || fail "the dashboard wrote a config file although the token came from the environment"
echo "ok"
