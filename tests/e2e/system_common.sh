# Shared by the system tests (sourced, not run): a work directory, the dev server, a tmux
# server of our own, polling with time limits, and cleanup on every way out.
#
# Needs TIDELOOM_DEVSERVER (and TIDELOOM_BIN for the tests that run the node).
set -euo pipefail

WORK=$(mktemp -d "${TMPDIR:-/tmp}/tideloom-e2e.XXXXXX")
DEVSERVER_PID=
DEVSERVER_URL=
TMUX_SOCKET=
TEST_NAME=$(basename "$0" .sh)

fail() {
  echo "FAIL [$TEST_NAME]: $*" >&2
  if [ -n "${TMUX_SOCKET}" ] && tmux -L "$TMUX_SOCKET" has-session 2>/dev/null; then
    echo "--- screen ---" >&2
    tmux -L "$TMUX_SOCKET" capture-pane -p -t main >&2 || true
  fi
  if [ -s "$WORK/server.log" ]; then
    echo "--- dev server log (last 30 lines) ---" >&2
    tail -n 30 "$WORK/server.log" >&2
  fi
  exit 1
}

cleanup() {
  if [ -n "$TMUX_SOCKET" ]; then
    tmux -L "$TMUX_SOCKET" kill-server 2>/dev/null || true
  fi
  if [ -n "$DEVSERVER_PID" ] && kill -0 "$DEVSERVER_PID" 2>/dev/null; then
    kill "$DEVSERVER_PID" 2>/dev/null || true
    wait "$DEVSERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

need_binaries() {
  local var
  for var in "$@"; do
    [ -n "${!var:-}" ] || fail "$var is not set (ctest sets it; run through ctest)"
    [ -x "${!var}" ] || fail "$var=${!var} is not an executable"
  done
}

need_tmux() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "skipped: tmux is not installed"
    exit 0
  fi
}

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.2 s until it succeeds.
wait_for() {
  local limit=$1 what=$2
  shift 2
  local deadline=$((SECONDS + limit))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "timed out after ${limit}s waiting for: $what"
    sleep 0.2
  done
}

# start_devserver ARGS...: starts the dev server on a free port; sets DEVSERVER_URL.
start_devserver() {
  "$TIDELOOM_DEVSERVER" --port 0 "$@" >"$WORK/server.out" 2>"$WORK/server.log" &
  DEVSERVER_PID=$!
  server_url_known() {
    kill -0 "$DEVSERVER_PID" 2>/dev/null || fail "the dev server exited at start: $(cat "$WORK/server.log")"
    DEVSERVER_URL=$(sed -n '1s/^tideloom-devserver listening on //p' "$WORK/server.out")
    [ -n "$DEVSERVER_URL" ]
  }
  wait_for 15 "the dev server's URL line" server_url_known
}

# count_log METHOD PATH [STATUS]: how many such requests the dev server has logged.
count_log() {
  grep -c " $1 $2 ${3:-[0-9]*}\$" "$WORK/server.log" || true
}

# api METHOD PATH TOKEN [BODY]: one API call; prints the body, then the status on a line of its own.
api() {
  local method=$1 path=$2 token=$3 body=${4-}
  local args=(-s -X "$method" -w '\n%{http_code}' -H "Content-Type: application/json")
  [ -n "$token" ] && args+=(-H "X-Node-Token: $token")
  [ -n "$body" ] && args+=(--data-binary "$body")
  curl "${args[@]}" "$DEVSERVER_URL$path"
}

# json_value KEY: the first flat value of KEY in the JSON on stdin, quotes removed.
json_value() {
  grep -o "\"$1\":\(\"[^\"]*\"\|[^,}]*\)" | head -n 1 | cut -d: -f2- | tr -d '"'
}

# start_tmux COMMAND: a detached 100x40 terminal of our own running COMMAND (a shell string).
# Each one on a server and socket of its own: a server told to end by kill-server may still hold
# its socket for a moment, and a new session on that socket dies with it ("server exited
# unexpectedly").
TMUX_SESSIONS=0
start_tmux() {
  TMUX_SESSIONS=$((TMUX_SESSIONS + 1))
  TMUX_SOCKET="tideloom-e2e-$$-$TMUX_SESSIONS"
  unset TMUX  # a test started from inside tmux still gets a server of its own
  tmux -L "$TMUX_SOCKET" -f /dev/null new-session -d -s main -x 100 -y 40 "$1"
}

screen() {
  tmux -L "$TMUX_SOCKET" capture-pane -p -t main 2>/dev/null || true
}

screen_has() {
  screen | grep -qF -- "$1"
}

send_key() {
  tmux -L "$TMUX_SOCKET" send-keys -t main "$1"
}
