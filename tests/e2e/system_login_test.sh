#!/usr/bin/env bash
# Tokens against the dev server: a wrong one at the first run (answers through a pipe) and with
# `login`, a right one with `login`, and the report commands with none or a refused one.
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

# --- no token anywhere: no request, a hint ---
export APPDATA=$WORK/empty
requests=$(wc -l <"$WORK/server.log")
run none "$TIDELOOM_BIN" status </dev/null
expect_failure none "no node token — run: tideloom login --token <TOKEN>"
[ "$(wc -l <"$WORK/server.log")" = "$requests" ] || fail "status without a token sent a request"
echo "ok"
