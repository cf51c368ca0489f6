#!/usr/bin/env bash
# Tokens against the dev server: a wrong one at the first run (answers through a pipe) and with
# `login`, a right one with `login`, and the report commands with none or a refused one; then
# what scripts use, without a terminal: --token-file and the --json documents.
source "$(dirname "$0")/system_common.sh"
need_binaries TIDELOOM_BIN TIDELOOM_DEVSERVER

TOKEN=login-e2e-token
start_devserver --token "$TOKEN" --name e2e-node
export HOME=$WORK/home
mkdir -p "$HOME"
unset SERVER_URL NODE_TOKEN NODE_NAME HEARTBEAT_INTERVAL APPDATA
refusal='/api/node/me 401: {"error":"invalid node token"}'

# run NAME COMMAND...: runs with stdout, stderr and the status kept for checks.
run() {
  local name=$1
  shift
  set +e
  "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo $? >"$WORK/$name.status"
  set -e
}
expect_failure() {
  local name=$1 line=$2
  [ "$(cat "$WORK/$name.status")" = 1 ] || fail "$name: status $(cat "$WORK/$name.status"), want 1"
  [ "$(cat "$WORK/$name.err")" = "✗ $line" ] || fail "$name: stderr is \"$(cat "$WORK/$name.err")\", want \"✗ $line\""
}

# --- first run with a wrong token, answers through a pipe ---
export APPDATA=$WORK/first
printf '%s\n%s\n%s\n' "$DEVSERVER_URL/" WRONG-TOKEN "" | run first "$TIDELOOM_BIN"
expect_failure first "login check failed: $refusal"
grep -q "TIDELOOM MINER — first run" "$WORK/first.out" || fail "first run: no title: $(cat "$WORK/first.out")"
config=$APPDATA/tideloom/config.json
[ -f "$config" ] || fail "first run: the config file was not saved before the check"
grep -q '"node_token": "WRONG-TOKEN"' "$config" || fail "first run: token not saved: $(cat "$config")"
[ "$(stat -c %a "$config")" = 600 ] || fail "first run: config file mode $(stat -c %a "$config")"
[ "$(stat -c %a "$(dirname "$config")")" = 700 ] || fail "first run: config directory mode"

# --- login with a wrong token: saved, then refused ---
export APPDATA=$WORK/login
run wrong "$TIDELOOM_BIN" login --token WRONG-TOKEN --server "$DEVSERVER_URL"
expect_failure wrong "token saved but profile failed: $refusal"
[ ! -s "$WORK/wrong.out" ] || fail "login with a wrong token printed: $(cat "$WORK/wrong.out")"
grep -q '"node_token": "WRONG-TOKEN"' "$APPDATA/tideloom/config.json" || fail "login: the wrong token was not saved"

# --- the report commands with the refused token ---
run status-refused "$TIDELOOM_BIN" status
expect_failure status-refused "$refusal"
[ ! -s "$WORK/status-refused.out" ] || fail "status with a refused token printed a report"

# --- login with the right token ---
run right "$TIDELOOM_BIN" login --token "$TOKEN" --server "$DEVSERVER_URL" --name my-box
[ "$(cat "$WORK/right.status")" = 0 ] || fail "login: status $(cat "$WORK/right.status"): $(cat "$WORK/right.err")"
[ "$(sed -n 1p "$WORK/right.out")" = "✓ logged in as e2e-node" ] || fail "login: $(cat "$WORK/right.out")"
[ "$(sed -n 2p "$WORK/right.out")" = "  config $APPDATA/tideloom/config.json" ] || fail "login: $(cat "$WORK/right.out")"
run status "$TIDELOOM_BIN" status
[ "$(cat "$WORK/status.status")" = 0 ] || fail "status after login: $(cat "$WORK/status.err")"
grep -q '^● e2e-node · OFFLINE/ENABLED · credits 0\.000000 · jobs 0 · 0 B$' "$WORK/status.out" ||
  fail "status after login: $(cat "$WORK/status.out")"

# --- scripts, no terminal: --token-file from a file and from standard input ---
export APPDATA=$WORK/scripts
printf '\302\240%s\r\n' "$TOKEN" >"$WORK/token.txt"  # a no-break space and CRLF, as pasted
run tokfile setsid "$TIDELOOM_BIN" login --server "$DEVSERVER_URL" --token-file "$WORK/token.txt" </dev/null
[ "$(cat "$WORK/tokfile.status")" = 0 ] || fail "login --token-file FILE: $(cat "$WORK/tokfile.err")"
grep -q "\"node_token\": \"$TOKEN\"" "$APPDATA/tideloom/config.json" || fail "--token-file FILE: $(cat "$APPDATA/tideloom/config.json")"
rm "$APPDATA/tideloom/config.json"
printf '  %s\n' "$TOKEN" | run tokstdin setsid "$TIDELOOM_BIN" login --server "$DEVSERVER_URL" --token-file -
[ "$(cat "$WORK/tokstdin.status")" = 0 ] || fail "login --token-file -: $(cat "$WORK/tokstdin.err")"
grep -q "\"node_token\": \"$TOKEN\"" "$APPDATA/tideloom/config.json" || fail "--token-file -: $(cat "$APPDATA/tideloom/config.json")"
if grep -q -- "$TOKEN" "$WORK/tokfile.out" "$WORK/tokstdin.out" "$WORK/tokfile.err" "$WORK/tokstdin.err"; then
  fail "the token was printed"
fi

# --- scripts: the --json documents hold what the server sent ---
if command -v jq >/dev/null; then
  # A job assigned and a reward booked, so that the lists are not empty.
  pending=$(api GET /api/nodes/jobs/pending "$TOKEN" | sed '$d')
  job=$(jq -r '.jobs[0].id' <<<"$pending")
  [ -n "$job" ] && [ "$job" != null ] || fail "the dev server assigned no job: $pending"
  api POST "/api/jobs/$job/complete" "$TOKEN" '{"status":"FAILED","error":"e2e"}' >/dev/null
  for pair in status:/api/node/me profile:/api/node/me jobs:/api/node/jobs rewards:/api/node/rewards; do
    cmd=${pair%%:*} path=${pair#*:}
    run "json-$cmd" setsid "$TIDELOOM_BIN" "$cmd" --json </dev/null
    [ "$(cat "$WORK/json-$cmd.status")" = 0 ] || fail "$cmd --json: $(cat "$WORK/json-$cmd.err")"
    [ "$(wc -l <"$WORK/json-$cmd.out")" = 1 ] || fail "$cmd --json is not one line: $(cat "$WORK/json-$cmd.out")"
    api GET "$path" "$TOKEN" | sed '$d' >"$WORK/server-$cmd.json"
    # Each key of ours holds the server's value (a key the server left out: null).
    same=$(jq -n --slurpfile ours "$WORK/json-$cmd.out" --slurpfile theirs "$WORK/server-$cmd.json" \
      '$ours[0] | to_entries | all(.value == ($theirs[0][.key]))')
    [ "$same" = true ] || fail "$cmd --json differs from the server's reply:
$(cat "$WORK/json-$cmd.out")
$(cat "$WORK/server-$cmd.json")"
  done
  [ "$(jq '.jobs | length' "$WORK/json-jobs.out")" -ge 1 ] || fail "jobs --json holds no job"
  [ "$(jq 'keys | length' "$WORK/json-profile.out")" = 17 ] || fail "profile --json: not the 17 keys of the profile"
else
  fail "jq is not installed (scripts/install-deps test installs it)"
fi

# --- no token anywhere: no request, a hint ---
export APPDATA=$WORK/empty
requests=$(wc -l <"$WORK/server.log")
run none "$TIDELOOM_BIN" status </dev/null
expect_failure none "no node token — run: tideloom login --token <TOKEN>"
[ "$(wc -l <"$WORK/server.log")" = "$requests" ] || fail "status without a token sent a request"
echo "ok"
