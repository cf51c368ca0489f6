#!/usr/bin/env bash
# tideloom.exe under wine against the native dev server on loopback: --version, help, login (the
# file lands in %APPDATA%\tideloom\config.json with the bytes the Linux program writes), the
# report commands and --json, pause and resume, the dashboard's start, keys and quit, `run`
# doing jobs until Ctrl+C with its metrics served (scraped from Linux; a taken port refused),
# the console control events in the signal hub, and the refusal of a start from the file manager.
#
# Needs TIDELOOM_EXE, TIDELOOM_TESTS_EXE, TIDELOOM_LAUNCH_DIR (explorer.exe and launch.exe),
# TIDELOOM_BIN (the Linux program), TIDELOOM_DEVSERVER, WINEPREFIX; ctest sets them.
source "$(dirname "$0")/../e2e/system_common.sh"
need_binaries TIDELOOM_EXE TIDELOOM_TESTS_EXE TIDELOOM_BIN TIDELOOM_DEVSERVER
need_tmux
command -v curl >/dev/null || fail "curl is not installed (scripts/install-deps installs it)"
export WINEDEBUG=-all
: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEPREFIX

TOKEN=wine-e2e-token
start_devserver --token "$TOKEN" --name wine-node --job-every 500ms --download-bytes 65536 --upload-bytes 65536
unset SERVER_URL NODE_TOKEN NODE_NAME HEARTBEAT_INTERVAL TIDELOOM_CONFIG

# win NAME ARGS...: tideloom.exe under wine, stdout, stderr and status kept.
win() {
  local name=$1
  shift
  set +e
  wine "$TIDELOOM_EXE" "$@" </dev/null >"$WORK/$name.out" 2>"$WORK/$name.err"
  echo $? >"$WORK/$name.status"
  set -e
}
expect_ok() {
  [ "$(cat "$WORK/$1.status")" = 0 ] || fail "$1: status $(cat "$WORK/$1.status"): $(cat "$WORK/$1.err")"
}

# The wine prefix's %APPDATA% (its own; wine does not take the variable from Linux), emptied of
# an earlier run's settings.
appdata=$(wine cmd /c 'echo %APPDATA%' </dev/null | tr -d '\r')
config=$(winepath -u "$appdata\\tideloom\\config.json")
rm -f "$config"

# --- the program answers ---
win version --version
expect_ok version
grep -qx 'tideloom [0-9.]*' "$WORK/version.out" || fail "--version: $(cat "$WORK/version.out")"
win help help
expect_ok help
grep -q 'Save server URL + node token' "$WORK/help.out" || fail "help: $(cat "$WORK/help.out")"
win status-none status
[ "$(cat "$WORK/status-none.status")" = 1 ] || fail "status without a token did not fail"
[ "$(cat "$WORK/status-none.err")" = "✗ no node token — run: tideloom login --token <TOKEN>" ] ||
  fail "status without a token: $(cat "$WORK/status-none.err")"

# --- login: %APPDATA%\tideloom\config.json, byte for byte as on Linux ---
win login login --token "$TOKEN" --server "$DEVSERVER_URL" --name "box & co"
expect_ok login
[ "$(sed -n 1p "$WORK/login.out")" = "✓ logged in as wine-node" ] ||
  fail "login: $(cat "$WORK/login.out") / stderr: $(cat "$WORK/login.err")"
[ "$(sed -n 2p "$WORK/login.out")" = "  config $appdata\\tideloom\\config.json" ] ||
  fail "login names the file as: $(sed -n 2p "$WORK/login.out"), want $appdata\\tideloom\\config.json"
[ -f "$config" ] || fail "login: no file at $config"
APPDATA=$WORK/linux HOME=$WORK/home NODE_NAME= "$TIDELOOM_BIN" login --token "$TOKEN" --server "$DEVSERVER_URL" \
  --name "box & co" >/dev/null || fail "the Linux program's login failed"
cmp "$config" "$WORK/linux/tideloom/config.json" ||
  fail "the config files differ: $(od -c "$config" | head -5) / $(od -c "$WORK/linux/tideloom/config.json" | head -5)"

# --- the reports, as the Linux program prints them ---
for cmd in status profile jobs rewards "rewards --json" pause resume; do
  name=${cmd// /_}
  # shellcheck disable=SC2086  # the command's words
  win "$name" $cmd
  expect_ok "$name"
  # shellcheck disable=SC2086
  APPDATA=$WORK/linux HOME=$WORK/home "$TIDELOOM_BIN" $cmd >"$WORK/$name.linux" 2>&1 || fail "Linux $cmd failed"
done
grep -q '^● wine-node · ' "$WORK/status.out" || fail "status: $(cat "$WORK/status.out")"
grep -q 'TIDELOOM PROFILE' "$WORK/profile.out" || fail "profile: $(cat "$WORK/profile.out")"
cmp "$WORK/profile.out" "$WORK/profile.linux" || fail "profile differs from Linux: $(cat "$WORK/profile.out")"
cmp "$WORK/rewards_--json.out" "$WORK/rewards_--json.linux" || fail "rewards --json differs from Linux"
grep -q '"rewards"' "$WORK/rewards_--json.out" || fail "rewards --json: $(cat "$WORK/rewards_--json.out")"
grep -q '^✓ paused' "$WORK/pause.out" || fail "pause: $(cat "$WORK/pause.out")"
grep -q '^✓ resumed' "$WORK/resume.out" || fail "resume: $(cat "$WORK/resume.out")"
[ "$(count_log POST /api/node/pause 200)" -ge 2 ] || fail "the server saw no pause"

# --- a metrics address that is taken (the dev server's) fails the start in the Linux program's line ---
port=${DEVSERVER_URL##*:}
win busyport run --metrics "127.0.0.1:$port"
[ "$(cat "$WORK/busyport.status")" = 1 ] || fail "run on a taken port: status $(cat "$WORK/busyport.status")"
[ "$(cat "$WORK/busyport.err")" = "✗ cannot serve metrics on 127.0.0.1:$port: Address already in use" ] ||
  fail "run on a taken port: $(cat "$WORK/busyport.err")"

# --- run: jobs until Ctrl+C, which reaches the node through the console's control handler; its
# metrics scraped from Linux, with the names the Linux program serves ---
start_tmux "wine '$TIDELOOM_EXE' run --interval 1s --metrics 127.0.0.1:0 >'$WORK/run.out' 2>&1; echo \$? >'$WORK/run.status'; sleep 600"
jobs_done() { [ "$(grep -c ' done · ' "$WORK/run.out" 2>/dev/null || true)" -ge 2 ]; }
wait_for 90 "two jobs done by run" jobs_done
metrics_url=$(sed -En 's/^.* INFO metrics on (http:[^ ]+)$/\1/p' "$WORK/run.out")
[ -n "$metrics_url" ] || fail "run: no metrics line: $(head -5 "$WORK/run.out")"
curl -sf --max-time 20 "$metrics_url" >"$WORK/metrics.windows" || fail "scraping $metrics_url failed"
grep -Eq '^tideloom_jobs_done_total [1-9]' "$WORK/metrics.windows" ||
  fail "run: no job counted in the metrics: $(cat "$WORK/metrics.windows")"
# shellcheck disable=SC2016  # awk's fields
names() { awk '$1 == "#" && $2 == "TYPE" { print $3, $4 }' "$1" | sort; }
APPDATA=$WORK/linux HOME=$WORK/home "$TIDELOOM_BIN" run --interval 1s --metrics 127.0.0.1:0 >"$WORK/linux-run.out" 2>&1 &
linux_run=$!
linux_metrics_line() { grep -q ' INFO metrics on ' "$WORK/linux-run.out"; }
wait_for 30 "the Linux program's metrics line" linux_metrics_line
linux_url=$(sed -En 's/^.* INFO metrics on (http:[^ ]+)$/\1/p' "$WORK/linux-run.out")
curl -sf --max-time 20 "$linux_url" >"$WORK/metrics.linux" || fail "scraping the Linux program at $linux_url failed"
kill -INT "$linux_run"
wait "$linux_run" || fail "the Linux run ended with $?: $(tail -3 "$WORK/linux-run.out")"
[ -n "$(names "$WORK/metrics.linux")" ] || fail "no metric families from Linux: $(cat "$WORK/metrics.linux")"
diff <(names "$WORK/metrics.linux") <(names "$WORK/metrics.windows") >"$WORK/metrics.diff" ||
  fail "the metric families differ from Linux's: $(cat "$WORK/metrics.diff")"
send_key C-c
wait_for 60 "run to end after Ctrl+C" test -s "$WORK/run.status"
[ "$(cat "$WORK/run.status")" = 0 ] || fail "run ended with $(cat "$WORK/run.status"): $(tail -5 "$WORK/run.out")"
grep -q 'INFO SIGINT: stopping after the cycle in progress' "$WORK/run.out" || fail "run: no stop line: $(tail -5 "$WORK/run.out")"
[ "$(tail -n 1 "$WORK/run.out" | sed 's/^[^ ]* //')" = "INFO stopped cleanly" ] || fail "run: $(tail -3 "$WORK/run.out")"
tmux -L "$TMUX_SOCKET" kill-server

# --- the dashboard: it starts, takes p and q, and quits with status 0 ---
start_tmux "wine '$TIDELOOM_EXE' start --interval 1s; echo \$? >'$WORK/dash.status'; sleep 600"
wait_for 90 "the dashboard's keys line" screen_has "[q] quit"
wait_for 60 "a job on the dashboard" screen_has "done · +"
send_key p
wait_for 30 "the pause to show" screen_has "PAUSED"
send_key q
wait_for 30 "the dashboard to quit" test -s "$WORK/dash.status"
[ "$(cat "$WORK/dash.status")" = 0 ] || fail "the dashboard ended with $(cat "$WORK/dash.status")"
tmux -L "$TMUX_SOCKET" kill-server

# --- the console's control events in the signal hub (a console only exists in a terminal) ---
start_tmux "wine '$TIDELOOM_TESTS_EXE' --gtest_filter='ThreadedWindowsSignalsTest.*' >'$WORK/signals.out' 2>&1; echo \$? >'$WORK/signals.status'; sleep 600"
wait_for 60 "the signal test" test -s "$WORK/signals.status"
[ "$(cat "$WORK/signals.status")" = 0 ] || fail "the control event test failed: $(cat "$WORK/signals.out")"
grep -q '\[  PASSED  \] 1 test' "$WORK/signals.out" || fail "the control event test did not run: $(cat "$WORK/signals.out")"
tmux -L "$TMUX_SOCKET" kill-server

# --- started from the file manager: the two lines, the wait, status 1; from elsewhere nothing ---
exe_windows=$(winepath -w "$TIDELOOM_EXE")
started=$SECONDS
set +e
wine "$TIDELOOM_LAUNCH_DIR/explorer.exe" "$exe_windows" --version </dev/null >"$WORK/explorer.out" 2>&1
status=$?
set -e
waited=$((SECONDS - started))
[ "$status" = 1 ] || fail "from explorer.exe: status $status: $(cat "$WORK/explorer.out")"
printf 'This is a command line tool.\n\nYou need to open cmd.exe and run it from there.\n' | cmp - "$WORK/explorer.out" ||
  fail "from explorer.exe: $(cat -A "$WORK/explorer.out")"
[ "$waited" -ge 5 ] || fail "from explorer.exe: ended after ${waited}s, before the 5 s wait"
wine "$TIDELOOM_LAUNCH_DIR/launch.exe" "$exe_windows" --version </dev/null >"$WORK/launch.out" 2>&1 ||
  fail "from another parent: status $?: $(cat "$WORK/launch.out")"
grep -qx 'tideloom [0-9.]*' "$WORK/launch.out" || fail "from another parent: $(cat "$WORK/launch.out")"

echo "ok: tideloom.exe under wine"
