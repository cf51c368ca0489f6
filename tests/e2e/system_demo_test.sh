#!/usr/bin/env bash
# `scripts/demo` as a user meets it: the dashboard against its own dev server, jobs done, and
# after "q" no server left and the user's own configuration untouched.
source "$(dirname "$0")/system_common.sh"
need_tmux
need_binaries TIDELOOM_BIN TIDELOOM_DEVSERVER
demo=$(cd "$(dirname "$0")/../.." && pwd)/scripts/demo
bin_dir=$(dirname "$TIDELOOM_BIN")
[ -x "$bin_dir/tideloom-devserver" ] || fail "the demo needs tideloom-devserver beside tideloom in $bin_dir"

export HOME=$WORK/home TMPDIR=$WORK/tmp
mkdir -p "$HOME" "$TMPDIR"
unset APPDATA SERVER_URL NODE_TOKEN NODE_NAME HEARTBEAT_INTERVAL
start_tmux "$(printf '%q %q; echo $? >%q' "$demo" "$bin_dir" "$WORK/exit")"

wait_for 30 "the dashboard" screen_has "TIDELOOM MINER"
url=$(screen | sed -n 's/.*TIDELOOM MINER  \(http:[^ ]*\).*/\1/p' | head -n 1)
grep -q '^http://127\.0\.0\.1:[0-9]\+$' <<<"$url" || fail "the header does not name a loopback server: $url"
first_job() { screen | grep -q "Session .*([1-9][0-9]* jobs"; }
wait_for 60 "a job done in the demo" first_job
screen_has "Node  demo-node" || fail "the demo node's name is not shown"

send_key q
exited() { [ -s "$WORK/exit" ]; }
wait_for 15 "the demo to end" exited
[ "$(cat "$WORK/exit")" = 0 ] || fail "the demo exited with status $(cat "$WORK/exit")"
server_gone() { ! curl -s -o /dev/null --max-time 2 "$url/api/node/me"; }
wait_for 10 "the demo's server to stop" server_gone
[ ! -e "$HOME/.config/tideloom" ] || fail "the demo touched the user's configuration"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the demo left files behind: $(ls -A "$TMPDIR")"
echo "ok"
