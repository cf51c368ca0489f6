#!/usr/bin/env bash
# The root command and start in a real terminal: first-run questions typed at the keyboard, the
# dashboard opened with the saved settings, and a quit that ends the process with status 0.
set -euo pipefail

bin="${TIDELOOM_BIN:?TIDELOOM_BIN must name the built tideloom}"
command -v tmux >/dev/null || { echo "skip: tmux not installed"; exit 0; }

work=$(mktemp -d)
session="tideloom-cli-launch-$$"
# A tmux server of our own: the default one is shared with the user and with other tests, whose
# kill-server would end ours mid-test. Each start gets a new server: a client that comes while the
# last one is still exiting (after its last session ended) fails with "server exited unexpectedly".
starts=0
socket="$session-$starts"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; tm capture-pane -p -t "$session" >&2 2>/dev/null || true; exit 1; }

wait_for() {  # what, command...
  local what=$1; shift
  for _ in $(seq 1 300); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "timed out waiting for $what"
}

screen_has() { tm capture-pane -p -t "$session" | grep -qF -- "$1"; }

# Runs tideloom in a fresh tmux window; the exit status lands in $work/rc.
start() {
  rm -f "$work/rc"
  tm kill-server 2>/dev/null || true
  starts=$((starts + 1))
  socket="$session-$starts"
  tm new-session -d -s "$session" -x 100 -y 40 \
    "env -i PATH=/usr/bin:/bin TERM=xterm-256color HOME=$work/home $* ; echo \$? > $work/rc; sleep 60"
}

# The server never answers (port 1 refuses), so the token check fails: answers are still saved.
mkdir -p "$work/home"
start "$bin"
wait_for "first-run prompt" screen_has "Server URL ["
tm send-keys -t "$session" "http://127.0.0.1:1/" Enter
wait_for "token prompt" screen_has "Node token:"
tm send-keys -t "$session" "typed-token" Enter
wait_for "name prompt" screen_has "Node name ["
tm send-keys -t "$session" "term-box" Enter
wait_for "exit" test -s "$work/rc"
[[ $(cat "$work/rc") == 1 ]] || fail "first run with a refused check: want status 1, got $(cat "$work/rc")"
screen_has "login check failed: " || fail "no login check failure line"
grep -q '"node_name": "term-box"' "$work/home/.config/tideloom/config.json" || fail "answers not saved"

# Now configured: start opens the dashboard at once, q quits with status 0.
start "$bin" start --interval 10s
wait_for "dashboard" screen_has "TIDELOOM MINER"
screen_has "first run" && fail "asked again although a token is saved"
tm send-keys -t "$session" q
wait_for "exit" test -s "$work/rc"
[[ $(cat "$work/rc") == 0 ]] || fail "quit: want status 0, got $(cat "$work/rc")"
echo "ok"
