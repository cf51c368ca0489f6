#!/usr/bin/env bash
# The Debian package under a real systemd: boots this machine's own system in a container
# (systemd-nspawn, the host's /usr, /etc and /var under overlays of our own, so the host stays
# untouched), installs the package with dpkg -i and runs the service against the dev server on the
# host's loopback: user and directory, enabled but idle while unconfigured, login, start (READY),
# STATUS after a job, journald priorities, reload, stop, exit status 78 without a token, purge.
#
# Needs root, systemd-nspawn and nsenter. Exits 77 (skipped, with the reason) when the container
# cannot boot here; any failure after the boot fails the test.
source "$(dirname "$0")/../e2e/system_common.sh"

deb=$(find "${TIDELOOM_DEB_DIR:?TIDELOOM_DEB_DIR must name the directory of the built package}" \
  -maxdepth 1 -name 'tideloom_*.deb' | head -n 1)
[ -n "$deb" ] || fail "no tideloom_*.deb in $TIDELOOM_DEB_DIR"
need_binaries TIDELOOM_DEVSERVER

skip() {
  echo "SKIPPED: $*"
  exit 77
}

[ "$(id -u)" -eq 0 ] || skip "booting a container needs root"
for tool in systemd-nspawn nsenter; do
  command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -x /lib/systemd/systemd ] || skip "this machine has no systemd to boot"

NSPAWN_PID=
LEADER=
MACHINE=tideloom-test-$$
OVERLAYS=$WORK/overlays

stop_container() {
  if [ -n "$NSPAWN_PID" ] && kill -0 "$NSPAWN_PID" 2>/dev/null; then
    # nspawn asks the container's systemd to power off on SIGTERM; a container that hangs is killed.
    kill -TERM "$NSPAWN_PID" 2>/dev/null || true
    local deadline=$((SECONDS + 20))
    while kill -0 "$NSPAWN_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
    kill -KILL "$NSPAWN_PID" 2>/dev/null || true
    wait "$NSPAWN_PID" 2>/dev/null || true
  fi
  NSPAWN_PID=
  if mountpoint -q "$OVERLAYS" 2>/dev/null; then umount "$OVERLAYS" || umount -l "$OVERLAYS" || true; fi
}
trap 'stop_container; cleanup' EXIT

# in_container COMMAND...: runs COMMAND inside the container (its mounts, processes and hostname;
# the network is the host's).
in_container() {
  nsenter --target "$LEADER" --mount --uts --ipc --pid -- "$@"
}

container_log() {
  echo "--- container console (last 40 lines) ---" >&2
  tail -n 40 "$WORK/console.log" >&2 || true
}

# --- boot ---
# Upper layers on a tmpfs: overlayfs takes no upper directory on an overlay (as / is in many
# container images), and everything the container writes goes when the test ends.
mkdir -p "$OVERLAYS"
mount -t tmpfs -o mode=0700,size=1g tideloom-test "$OVERLAYS" 2>/dev/null || true
mkdir -p "$OVERLAYS/usr" "$OVERLAYS/etc/systemd/system" "$OVERLAYS/var/tmp"
# The container boots this machine's system: the services enabled here (a database, timers, a
# getty) stay masked in it, so that only systemd's own units and ours run.
for link in /etc/systemd/system/*.wants/* /etc/systemd/system/*.requires/*; do
  [ -e "$link" ] || [ -L "$link" ] || continue
  unit=$(basename "$link")
  case $unit in
    *.service | *.timer | *.socket | *.path) ln -sf /dev/null "$OVERLAYS/etc/systemd/system/$unit" ;;
  esac
done
cp "$deb" "$OVERLAYS/var/tmp/tideloom.deb"

systemd-nspawn --quiet --directory=/ --volatile=yes --keep-unit --register=no --link-journal=no \
  --machine="$MACHINE" --console=passive \
  --overlay="/usr:$OVERLAYS/usr:/usr" --overlay="/etc:$OVERLAYS/etc:/etc" --overlay="/var:$OVERLAYS/var:/var" \
  --boot </dev/null >"$WORK/console.log" 2>&1 &
NSPAWN_PID=$!

booted() {
  kill -0 "$NSPAWN_PID" 2>/dev/null || return 2
  LEADER=$(pgrep -P "$NSPAWN_PID" -x systemd | head -n 1)
  [ -n "$LEADER" ] || return 1
  local state
  state=$(in_container systemctl is-system-running 2>/dev/null) || true
  [ "$state" = running ] || [ "$state" = degraded ]
}
deadline=$((SECONDS + 60))
until booted; do
  status=$?
  if [ "$status" -eq 2 ]; then
    wait "$NSPAWN_PID" 2>/dev/null || true
    NSPAWN_PID=
    reason=$(grep -v '^\s*$' "$WORK/console.log" | tail -n 3 | tr '\n' ' ')
    skip "the container could not boot here: ${reason:-systemd-nspawn exited}"
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    container_log
    skip "the container did not finish booting within 60 s"
  fi
  sleep 0.2
done
state=$(in_container systemctl is-system-running 2>/dev/null || true)
echo "ok   container booted ($state)"
[ "$state" = running ] || in_container systemctl --failed --no-legend --plain >&2 || true

fail_in() {
  container_log
  echo "--- journal of tideloom.service ---" >&2
  in_container journalctl -u tideloom.service --no-pager -o short-precise 2>&1 | tail -n 40 >&2 || true
  fail "$@"
}

unit_property() {
  in_container systemctl show -P "$1" tideloom.service
}

# --- install ---
# The image forbids every service start (a policy-rc.d that exits 101), which deb-systemd-invoke
# obeys: removed in the container only.
in_container rm -f /usr/sbin/policy-rc.d
in_container dpkg -i /var/tmp/tideloom.deb >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log" >&2; fail_in "dpkg -i failed"; }
echo "ok   dpkg -i"

passwd=$(in_container getent passwd tideloom) || fail_in "no user tideloom after install"
uid=$(cut -d: -f3 <<<"$passwd")
home=$(cut -d: -f6 <<<"$passwd")
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] && [ "$home" = /var/lib/tideloom ] ||
  fail_in "user tideloom is not a system user with home /var/lib/tideloom: $passwd"
dir=$(in_container stat -c '%U %G %a' /var/lib/tideloom) || fail_in "no /var/lib/tideloom"
[ "$dir" = "tideloom tideloom 700" ] || fail_in "/var/lib/tideloom is $dir, not tideloom tideloom 700"
echo "ok   system user tideloom and /var/lib/tideloom (0700)"

enabled=$(in_container systemctl is-enabled tideloom.service 2>&1 || true)
[ "$enabled" = enabled ] || fail_in "the unit is $enabled after install, not enabled"
# The postinst started it; unconfigured, its condition held it back: no process, no failure, no
# restart to loop on.
idle="$(unit_property ActiveState) $(unit_property Result) $(unit_property ConditionResult) $(unit_property NRestarts) $(unit_property ExecMainPID)"
[ "$idle" = "inactive success no 0 0" ] ||
  fail_in "unconfigured unit: ActiveState Result ConditionResult NRestarts ExecMainPID are: $idle"
echo "ok   enabled, and idle while unconfigured"

exposure=$(in_container systemd-analyze security tideloom.service 2>&1 | sed -n 's/.*Overall exposure level for tideloom.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail_in "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e <= 1.5) }' || fail_in "exposure $exposure is above 1.5"
echo "ok   systemd-analyze security: exposure $exposure"

# --- log in and start ---
token=system-test-token-$$
start_devserver --token "$token" --name box --job-every 300ms --download-bytes 65536 --upload-bytes 65536
login=$(in_container runuser -u tideloom -- tideloom login --config /var/lib/tideloom/config.json \
  --server "$DEVSERVER_URL" --name box --token-file - <<<"$token" 2>&1) || fail_in "login failed: $login"
grep -q 'logged in as box' <<<"$login" || fail_in "login said: $login"
echo "ok   login --token-file - as the user tideloom"

# A short interval, so that the heartbeat error below shows within seconds.
in_container mkdir -p /etc/systemd/system/tideloom.service.d
printf '[Service]\nExecStart=\nExecStart=/usr/bin/tideloom run --config /var/lib/tideloom/config.json --interval 1s\n' |
  in_container tee /etc/systemd/system/tideloom.service.d/interval.conf >/dev/null
in_container systemctl daemon-reload

# Type=notify: start returns once the node has sent READY=1.
in_container timeout 60 systemctl start tideloom.service || fail_in "systemctl start failed"
[ "$(unit_property ActiveState)" = active ] || fail_in "not active after start: $(unit_property ActiveState)"
main_pid=$(unit_property MainPID)
echo "ok   systemctl start: READY, active (pid $main_pid)"

status_after_job() {
  [[ $(unit_property StatusText) =~ ^[1-9][0-9]*\ jobs\ done ]]
}
wait_for 60 "a STATUS text with a job done (now: $(unit_property StatusText))" status_after_job
echo "ok   STATUS: $(unit_property StatusText)"

journal() {  # PRIORITY: the node's own lines at that priority or more urgent
  in_container journalctl -u tideloom.service -t tideloom -p "$1" -o cat --no-pager 2>/dev/null || true
}
grep -q ' done ' <<<"$(journal info)" || fail_in "no job line in the journal at priority info"
if grep -q ' done ' <<<"$(journal warning)"; then fail_in "job lines reach the journal above priority info"; fi
echo "ok   journald: job lines at priority info"

# --- reload: a new login, then systemctl reload, as the README says ---
login=$(in_container runuser -u tideloom -- tideloom login --config /var/lib/tideloom/config.json \
  --server "$DEVSERVER_URL" --name box2 --token-file - <<<"$token" 2>&1) || fail_in "second login failed: $login"
in_container timeout 30 systemctl reload tideloom.service || fail_in "systemctl reload failed"
# SIGHUP is taken between cycles: the node says what changed, still the same process.
reloaded() { grep -q '^reloaded' <<<"$(journal info)"; }
wait_for 30 "a reloaded line in the journal" reloaded
[ "$(unit_property ActiveState) $(unit_property MainPID)" = "active $main_pid" ] ||
  fail_in "reload did not keep the node running as the same process"
reloaded=$(journal info | grep -m1 '^reloaded')
[[ $reloaded == *'name box → box2'* ]] || fail_in "the reload line does not name the new name: $reloaded"
echo "ok   systemctl reload: $reloaded"

# --- the server goes away: an error at priority err ---
kill "$DEVSERVER_PID"
wait "$DEVSERVER_PID" 2>/dev/null || true
DEVSERVER_PID=
heartbeat_error() { grep -q 'heartbeat error' <<<"$(journal err)"; }
wait_for 30 "a heartbeat error in journalctl -p err" heartbeat_error
echo "ok   journalctl -p err: $(journal err | grep -m1 'heartbeat error')"

# --- stop ---
in_container timeout 30 systemctl stop tideloom.service || fail_in "systemctl stop failed"
stopped="$(unit_property ActiveState) $(unit_property Result) $(unit_property ExecMainStatus)"
[ "$stopped" = "inactive success 0" ] || fail_in "after stop: ActiveState Result ExecMainStatus are: $stopped"
grep -q 'stopped' <<<"$(journal info | tail -n 1)" || fail_in "the node's last line does not say it stopped"
echo "ok   systemctl stop: success, status 0"

# --- settings it cannot use: status 78 and no restart, the reason at priority err ---
in_container runuser -u tideloom -- sh -c 'printf "{}\n" >/var/lib/tideloom/config.json'
if in_container timeout 60 systemctl start tideloom.service 2>/dev/null; then fail_in "started without a token"; fi
gave_up="$(unit_property ActiveState) $(unit_property ExecMainStatus) $(unit_property NRestarts)"
[ "$gave_up" = "failed 78 0" ] || fail_in "without a token: ActiveState ExecMainStatus NRestarts are: $gave_up"
grep -q 'no node token' <<<"$(journal err)" || fail_in "no 'no node token' line in journalctl -p err"
echo "ok   without a token: failed with status 78, not restarted, the reason at priority err"

# --- purge ---
in_container dpkg --purge tideloom >"$WORK/dpkg.log" 2>&1 || { cat "$WORK/dpkg.log" >&2; fail_in "dpkg --purge failed"; }
if in_container test -e /var/lib/tideloom; then fail_in "/var/lib/tideloom is left after purge"; fi
if in_container test -e /etc/systemd/system/multi-user.target.wants/tideloom.service; then
  fail_in "the enablement is left after purge"
fi
if in_container test -e /usr/lib/systemd/system/tideloom.service; then fail_in "the unit file is left after purge"; fi
echo "ok   dpkg --purge: no /var/lib/tideloom, no enablement"
