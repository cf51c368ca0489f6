#!/usr/bin/env bash
# One wine server for the whole Windows suite, in the build's own prefix.
#   wine_server.sh start: ends a server left in the prefix (a test discovery's, an earlier suite's)
#     and waits until it is gone, starts one that stays for the whole suite, and initialises the
#     prefix once, waiting for that to finish.
#   wine_server.sh stop: ends the server and every wine program in the prefix, and waits for it.
# Without this each wine program starts a server when none runs, and that server ends a few
# seconds after its last client: a program that starts just then meets a server on its way out
# ("wine: server exited unexpectedly").
# Needs WINEPREFIX; the test's environment sets it.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX is not set}"
export WINEPREFIX WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
log=$WINEPREFIX/../wine_server.log

endServer() {
  # -k kills the server and its programs; -w returns once the server has exited. Neither fails
  # when no server runs.
  wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || {
    echo "wine_server: the prefix's wine server did not end within 60 s" >&2
    return 1
  }
}

case "${1:-}" in
  start)
    endServer
    # Its own descriptors away from ours: ctest waits for the test's output to close, and the
    # server and the prefix's service programs live on after this script. It stays ten minutes
    # past its last program, far longer than any pause between two tests, and not for ever: a
    # suite broken off before its stop leaves no server behind for long.
    wineserver -p600 </dev/null >>"$log" 2>&1
    if ! timeout 300 wine wineboot -i </dev/null >>"$log" 2>&1; then
      echo "wine_server: wineboot -i failed or took over 300 s; its output: $log" >&2
      exit 1
    fi
    echo "wine server for $WINEPREFIX started"
    ;;
  stop)
    endServer
    echo "wine server for $WINEPREFIX ended"
    ;;
  *)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
