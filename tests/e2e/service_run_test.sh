#!/usr/bin/env bash
# `tideloom run` as a service runs it: no terminal (a session of its own, standard input from
# /dev/null) against the dev server. Log lines in text, JSON and journald form, SIGTERM and
# SIGINT ending with status 0, the one-node lock against run and start, the metrics endpoint
# counting jobs, and the start failures (no token, a metrics port that cannot be bound).
source "$(dirname "$0")/system_common.sh"
need_binaries TIDELOOM_BIN TIDELOOM_DEVSERVER
command -v curl >/dev/null || fail "curl is not installed (scripts/install-deps installs it)"
command -v setsid >/dev/null || fail "setsid is not installed"

TOKEN=service-e2e-token
start_devserver --token "$TOKEN" --name svc-node --interval 1s --job-every 200ms \
  --download-bytes 20000 --upload-bytes 3000
export HOME=$WORK/home APPDATA=$WORK/appdata
mkdir -p "$HOME"
unset SERVER_URL NODE_TOKEN NODE_NAME HEARTBEAT_INTERVAL JOURNAL_STREAM NOTIFY_SOCKET WATCHDOG_USEC TZ
CONFIG=$APPDATA/tideloom/config.json
STAMP='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}'

# run_once NAME ARGS...: tideloom without a terminal, waited for; output in $WORK/NAME.*
run_once() {
  local name=$1
  shift
  set +e
  setsid -w "$TIDELOOM_BIN" "$@" </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo $? >"$WORK/$name.status"
  set -e
}
expect_failure() {
  local name=$1 line=$2 want=${3:-1}
  [ "$(cat "$WORK/$name.status")" = "$want" ] || fail "$name: status $(cat "$WORK/$name.status"), want $want"
  [ "$(cat "$WORK/$name.err")" = "✗ $line" ] || fail "$name: stderr \"$(cat "$WORK/$name.err")\", want \"✗ $line\""
  [ ! -s "$WORK/$name.out" ] || fail "$name: printed $(cat "$WORK/$name.out")"
}

# start_node NAME ARGS...: `tideloom run ARGS` in the background in a session of its own;
# NODE_PID is its pid, NODE_JOB the job whose status is its exit status.
start_node() {
  local name=$1
  shift
  rm -f "$WORK/$name.pid"
  setsid -w sh -c 'echo $$ >"$0.pid"; exec "$@" </dev/null >"$0.out" 2>"$0.err"' \
    "$WORK/$name" "$TIDELOOM_BIN" run "$@" &
  NODE_JOB=$!
  wait_for 10 "$name to start" test -s "$WORK/$name.pid"
  NODE_PID=$(cat "$WORK/$name.pid")
}
# stop_node SIGNAL NAME: sends the signal; the node must end with status 0 within 15 s.
stop_node() {
  local sig=$1 name=$2 start=$SECONDS
  kill "-$sig" "$NODE_PID"
  ended() { ! kill -0 "$NODE_PID" 2>/dev/null; }
  wait_for 15 "$name to end after SIG$sig" ended
  set +e
  wait "$NODE_JOB"
  local status=$?
  set -e
  [ "$status" = 0 ] || fail "$name: status $status after SIG$sig, want 0; stderr: $(cat "$WORK/$name.err")"
  [ ! -s "$WORK/$name.err" ] || fail "$name: wrote to standard error: $(cat "$WORK/$name.err")"
  echo "$name: SIG$sig, ended after $((SECONDS - start)) s"
}
has_line() { grep -Eq -- "$2" "$WORK/$1.out"; }
last_line() { tail -n 1 "$WORK/$1.out"; }

# --- no token: one line that says how to log in, no request, nothing created, and EX_CONFIG so
# that systemd does not restart it ---
requests=$(wc -l <"$WORK/server.log")
run_once notoken run
expect_failure notoken "no node token — run: tideloom login --token <TOKEN>" 78
[ "$(wc -l <"$WORK/server.log")" = "$requests" ] || fail "run without a token sent a request"
[ ! -e "$APPDATA" ] || fail "run without a token created $(find "$APPDATA")"

run_once login login --token "$TOKEN" --server "$DEVSERVER_URL"
[ "$(cat "$WORK/login.status")" = 0 ] || fail "login: $(cat "$WORK/login.err")"

# --- a metrics address that cannot be bound fails the start ---
port=${DEVSERVER_URL##*:}
run_once busyport run --metrics "127.0.0.1:$port"
expect_failure busyport "cannot serve metrics on 127.0.0.1:$port: Address already in use"
run_once badaddress run --metrics nonsense
expect_failure badaddress "cannot serve metrics on nonsense: expected HOST:PORT"

# --- text lines in local time; metrics rising; the lock against a second run and start ---
export TZ=TST-2  # two hours east of UTC, without a time zone database
start_node text --interval 1s --metrics 127.0.0.1:0
wait_for 20 "a job done" has_line text ' INFO job [0-9a-f]{8} done · \+[0-9.]+ credits · 22\.46 KiB verified$'
metrics_url=$(sed -En 's/^.* INFO metrics on (http:[^ ]+)$/\1/p' "$WORK/text.out")
[ -n "$metrics_url" ] || fail "no metrics line: $(cat "$WORK/text.out")"
# The profile is read beside the loop, so its line may come before or after the loop's first ones.
sed -n 1p "$WORK/text.out" | grep -Eq "^$STAMP INFO metrics on http://127\.0\.0\.1:[0-9]+/metrics$" ||
  fail "first line is not the metrics line: $(cat "$WORK/text.out")"
has_line text "^$STAMP INFO profile svc-node · level 1 Spark · credits [0-9.]+$" ||
  fail "no profile line: $(cat "$WORK/text.out")"
has_line text "^$STAMP INFO mining started · [^ ]+ · $DEVSERVER_URL$" || fail "no start line: $(cat "$WORK/text.out")"
grep -q '+02:00 ' "$WORK/text.out" || fail "time stamps without the local offset: $(head -n 3 "$WORK/text.out")"
[ "$(count_log POST /api/node/resume 200)" -ge 1 ] || fail "run did not ask the server to resume sharing"

counter() { curl -s "$metrics_url" | sed -n "s/^$1 //p"; }
done1=$(counter tideloom_jobs_done_total)
[ "${done1:-0}" -ge 1 ] || fail "jobs_done_total is ${done1:-missing}: $(curl -s "$metrics_url")"
more_jobs() { [ "$(counter tideloom_jobs_done_total)" -gt "$done1" ]; }
wait_for 20 "tideloom_jobs_done_total to rise above $done1" more_jobs
page=$(curl -s "$metrics_url")
for sample in 'tideloom_heartbeats_total{result="ok"} [1-9]' 'tideloom_heartbeats_total{result="error"} 0' \
  'tideloom_verified_bytes_total [1-9][0-9]*' 'tideloom_credits_earned_total 0\.[0-9]+' \
  'tideloom_sharing_enabled 1' 'tideloom_last_heartbeat_timestamp_seconds [1-9][0-9]*\.[0-9]{3}' \
  'tideloom_build_info{version="[0-9.]+"} 1' 'tideloom_jobs_failed_total 0'; do
  grep -Eq "^$sample$" <<<"$page" || fail "no sample /$sample/ in: $page"
done
[ "$(curl -s -o /dev/null -w '%{http_code}' "${metrics_url%/metrics}/other")" = 404 ] || fail "other paths are not 404"

run_once second run
expect_failure second "a node is already running for $CONFIG"
run_once start start
expect_failure start "a node is already running for $CONFIG"

stop_node TERM text
has_line text "^$STAMP INFO SIGTERM: stopping after the cycle in progress$" || fail "no stopping line: $(tail -n 5 "$WORK/text.out")"
last_line text | grep -Eq "^$STAMP INFO stopped cleanly$" || fail "last line: $(last_line text)"
bad=$(grep -Evc "^$STAMP (INFO|WARN|ERROR) [^ ].*$" "$WORK/text.out" || true)
[ "$bad" = 0 ] || fail "$bad lines not in the form TIMESTAMP LEVEL MESSAGE: $(grep -Ev "^$STAMP (INFO|WARN|ERROR) " "$WORK/text.out" | head -n 3)"
unset TZ

# The lock went with the process; start without a terminal says what to use instead.
run_once start-again start
expect_failure start-again \
  "the dashboard needs a terminal; for a service, run \`tideloom run\`"

# --- JSON lines, ended by SIGINT ---
start_node json --interval 1s --log-format json
wait_for 20 "a JSON job done line" has_line json '"msg":"job [0-9a-f]{8} done'
done_line=$(grep -E '"msg":"job [0-9a-f]{8} done' "$WORK/json.out" | head -n 1)
grep -Eq '^\{"credits":[0-9.e+-]+,"job":"[0-9a-f]{8}-[0-9a-f-]{27}","level":"INFO","msg":"job [0-9a-f]{8} done · \+[0-9.]+ credits · 22\.46 KiB verified","time":"'"$STAMP"'","verified_bytes":23000\}$' <<<"$done_line" ||
  fail "job done line: $done_line"
stop_node INT json
last_line json | grep -Eq '^\{"level":"INFO","msg":"stopped cleanly","time":"'"$STAMP"'"\}$' || fail "last JSON line: $(last_line json)"
bad=$(grep -Evc '^\{.*"level":"(INFO|WARN|ERROR)","msg":"[^"]+.*","time":"[^"]+".*\}$' "$WORK/json.out" || true)
[ "$bad" = 0 ] || fail "$bad lines are not JSON log lines: $(cat "$WORK/json.out")"

# --- journald: priority prefixes instead of time and level, only when JOURNAL_STREAM names our
# standard output; a refused token gives error lines ---
: >"$WORK/journal.out"
export JOURNAL_STREAM=$(stat -c %d:%i "$WORK/journal.out")
start_node journal --interval 1s
wait_for 20 "a journald job done line" has_line journal '^<6>job [0-9a-f]{8} done · '
has_line journal "^<6>profile svc-node · level 1 Spark · credits [0-9.]+$" || fail "journald profile line: $(head -n 3 "$WORK/journal.out")"
stop_node TERM journal
last_line journal | grep -qx '<6>stopped cleanly' || fail "last journald line: $(last_line journal)"
bad=$(grep -Evc '^<[346]>[^<]' "$WORK/journal.out" || true)
[ "$bad" = 0 ] || fail "$bad lines without a priority prefix: $(cat "$WORK/journal.out")"

: >"$WORK/refused.out"
export JOURNAL_STREAM=$(stat -c %d:%i "$WORK/refused.out") NODE_TOKEN=refused-token
start_node refused --interval 1s
wait_for 20 "a heartbeat error" has_line refused '^<3>heartbeat error: token refused — run tideloom login$'
# The profile's line may come after the first heartbeat's (under the emulator it did).
wait_for 20 "the refused profile line" has_line refused '^<3>profile: token refused — run tideloom login$'
stop_node TERM refused
unset NODE_TOKEN

# A JOURNAL_STREAM that names another file (output redirected) keeps time stamps.
export JOURNAL_STREAM=$(stat -c %d:%i "$WORK/journal.out")
start_node elsewhere --interval 1s
wait_for 20 "the start line" has_line elsewhere "^$STAMP INFO mining started"
stop_node TERM elsewhere
unset JOURNAL_STREAM
echo "ok"
