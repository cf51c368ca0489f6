#!/usr/bin/env bash
# make install into a scratch DESTDIR, the installed files (completion scripts, the manual page
# rendered by man and checked by mandoc, the systemd unit verified by systemd-analyze), and make
# uninstall. Uses the build that ctest runs in. (The Debian package has tests of its own, in
# tests/package.)
set -euo pipefail

bin="${TIDELOOM_BIN:?TIDELOOM_BIN must name the built tideloom}"
build=$(cd "$(dirname "$bin")/.." && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tideloom-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/stage
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

# The files of an install under PREFIX (not /usr), relative to it, sorted.
expected_files() {
  printf '%s\n' bin/tideloom \
    lib/systemd/system/tideloom.service lib/sysusers.d/tideloom.conf lib/tmpfiles.d/tideloom.conf \
    share/bash-completion/completions/tideloom share/doc/tideloom/changelog.gz share/doc/tideloom/copyright \
    share/fish/vendor_completions.d/tideloom.fish share/man/man1/tideloom.1.gz share/zsh/site-functions/_tideloom |
    sort
}

# make in the source tree with this build as the one that make install and make deb use; not
# part of an outer make's job server.
make_in_build() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR \
    make -C "$src" --no-print-directory "$@" RELEASE="$build" JOBS=2 >"$work/make.log" 2>&1 ||
    { cat "$work/make.log" >&2; return 1; }
}

# --- make install DESTDIR=… PREFIX=… ---
prefix=/opt/tideloom-test
make_in_build install DESTDIR="$stage" PREFIX="$prefix" || fail "make install"
root=$stage$prefix
got=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$(expected_files)" ] && ok "install: the files" || fail "install: files are
$got"
"$root/bin/tideloom" --version | grep -q '^tideloom ' && ok "install: the program runs" || fail "installed program"
outside=$(find "$stage" -type f ! -path "$root/*")
[ -z "$outside" ] || fail "install wrote outside PREFIX: $outside"

for shell in bash zsh fish; do
  case $shell in
    bash) file=$root/share/bash-completion/completions/tideloom ;;
    zsh) file=$root/share/zsh/site-functions/_tideloom ;;
    fish) file=$root/share/fish/vendor_completions.d/tideloom.fish ;;
  esac
  cmp -s "$file" <("$bin" completion "$shell") && ok "install: $shell completion" ||
    fail "installed $shell completion differs from: tideloom completion $shell"
done
# bash-completion loads the file by the command's name when it is first completed.
registered=$(bash --norc --noprofile -c "source '$root/share/bash-completion/completions/tideloom'; complete -p tideloom")
[[ $registered == *"-F _tideloom tideloom"* ]] && ok "install: bash completion registers" || fail "bash: $registered"

# --- the manual page: renders without warnings in any locale and names every command, flag,
# variable, signal and exit status ---
page=$root/share/man/man1/tideloom.1.gz
if command -v man >/dev/null; then
  for locale in C C.UTF-8; do
    LC_ALL=$locale MANWIDTH=200 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
    [ ! -s "$work/man.err" ] && ok "man: no warnings with LC_ALL=$locale" ||
      fail "man warnings with LC_ALL=$locale: $(cat "$work/man.err")"
  done
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS ENVIRONMENT FILES SIGNALS "LOG FORMAT" METRICS \
    "EXIT STATUS"; do
    grep -q "^$section" "$work/man.txt" || fail "man: no section $section"
  done
  commands=$("$bin" --help | sed -n '/^Commands:/,$p' | awk 'NR > 1 && /^  [a-z]/ {print $1}')
  [ -n "$commands" ] || fail "no commands in --help"
  for cmd in $commands; do
    grep -qE "^ +$cmd(,|$)" "$work/man.txt" || fail "man: no command $cmd"
    for flag in $("$bin" help "$cmd" | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -- "$flag" "$work/man.txt" || fail "man: $cmd's flag $flag missing"
    done
  done
  # Every variable the sources read.
  for var in $(grep -rhoE '(getenv|envOr|env)\("[A-Za-z_]+"' "$src/src" | sed -E 's/.*"(.*)"/\1/' | sort -u); do
    grep -q -- "$var" "$work/man.txt" || fail "man: environment variable $var missing"
  done
  # Every metric that run serves.
  for metric in $(grep -ohE '"tideloom_[a-z_]+"' "$src/src/service/metrics.cpp" | tr -d '"' | sort -u); do
    grep -q -- "$metric" "$work/man.txt" || fail "man: metric $metric missing"
  done
  for signal in SIGTERM SIGINT SIGHUP; do grep -q "$signal" "$work/man.txt" || fail "man: no $signal"; done
  for status in 0 1 78; do grep -qE "^ {7}$status +[A-Za-z(]" "$work/man.txt" || fail "man: no exit status $status"; done
  ok "man: commands, flags, environment, signals, metrics, exit status"
  # whatis shows the NAME line as it is: plain ASCII, saying what the program is.
  whatis=$(lexgrog "$page" 2>&1 || true)
  [[ $whatis == *': "tideloom - node of a bandwidth-sharing network"' ]] && ok "man: the NAME line" ||
    fail "man: lexgrog reads the NAME line as: $whatis"
  # Dated by the version's changelog entry (the build ran without SOURCE_DATE_EPOCH) or by it.
  th=$(zcat "$page" | grep -m1 '^\.TH')
  [[ $th =~ ^\.TH\ TIDELOOM\ 1\ [0-9]{4}-[0-9]{2}-[0-9]{2}\  ]] && ok "man: dated ($th)" || fail "man: no date in $th"
else
  echo "skip man: not installed"
fi
if command -v mandoc >/dev/null; then
  lint=$(zcat "$page" | mandoc -Tlint -W warning 2>&1 || true)
  [ -z "$lint" ] && ok "mandoc -Tlint: no warning" || fail "mandoc -Tlint: $lint"
else
  fail "mandoc is not installed (scripts/install-deps test installs it)"
fi

# --- the systemd unit ---
unit=$root/lib/systemd/system/tideloom.service
grep -qx "ExecStart=$prefix/bin/tideloom run --config /var/lib/tideloom/config.json" "$unit" ||
  fail "unit: ExecStart does not name the installed program: $(grep ^ExecStart "$unit")"
for setting in Type=notify WatchdogSec= Restart=on-failure User=tideloom StateDirectory=tideloom \
  NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes PrivateDevices=yes \
  "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" CapabilityBoundingSet= SystemCallFilter=@system-service \
  "SystemCallFilter=~@privileged @resources" RemoveIPC=yes ProtectProc=invisible \
  ConditionPathExists=/var/lib/tideloom/config.json 'ExecReload=/bin/kill -HUP $MAINPID' \
  RestartPreventExitStatus=78; do
  grep -q "^$setting" "$unit" || fail "unit: no $setting"
done
if grep -qiE '^(Environment|ExecStart)=.*(token|NODE_TOKEN)' "$unit"; then fail "unit holds a token"; fi
if command -v systemd-analyze >/dev/null; then
  # verify checks that the program exists: point the unit at the staged one.
  sed "s|^ExecStart=$prefix/|ExecStart=$root/|" "$unit" >"$work/tideloom.service"
  if out=$(MANPATH=$root/share/man systemd-analyze verify "$work/tideloom.service" 2>&1) && [ -z "$out" ]; then
    ok "unit: systemd-analyze verify reports nothing"
  else
    fail "systemd-analyze verify: $out"
  fi
  # The unit's file alone (the package test measures it again under a running systemd).
  exposure=$(systemd-analyze security --offline=yes "$work/tideloom.service" 2>&1 |
    sed -n 's/.*Overall exposure level for tideloom.service: \([0-9.]*\).*/\1/p')
  awk -v e="${exposure:-99}" 'BEGIN { exit !(e <= 1.5) }' && ok "unit: exposure $exposure" ||
    fail "unit: exposure ${exposure:-unknown} is above 1.5"
else
  echo "skip systemd-analyze: not installed"
fi

# The system user and its directory, made in a scratch root by the tools that read those files.
if command -v systemd-sysusers >/dev/null && command -v systemd-tmpfiles >/dev/null; then
  sysroot=$work/sysroot
  mkdir -p "$sysroot/etc"
  systemd-sysusers --root="$sysroot" "$root/lib/sysusers.d/tideloom.conf" >/dev/null 2>&1 || fail "systemd-sysusers"
  uid=$(awk -F: '$1 == "tideloom" {print $3}' "$sysroot/etc/passwd")
  [ -n "$uid" ] && [ "$uid" -ne 0 ] || fail "sysusers: no system user tideloom: $(cat "$sysroot/etc/passwd")"
  systemd-tmpfiles --root="$sysroot" --create "$root/lib/tmpfiles.d/tideloom.conf" || fail "systemd-tmpfiles"
  [ "$(stat -c '%u %a' "$sysroot/var/lib/tideloom" 2>&1)" = "$uid 700" ] &&
    ok "sysusers and tmpfiles: the user and its private directory" ||
    fail "tmpfiles: /var/lib/tideloom is $(stat -c '%u %a' "$sysroot/var/lib/tideloom" 2>&1)"
else
  echo "skip sysusers/tmpfiles: not installed"
fi

# --- make uninstall: exactly those files ---
touch "$root/bin/not-ours"
make_in_build uninstall DESTDIR="$stage" PREFIX="$prefix" || fail "make uninstall"
left=$(cd "$root" && find . -type f | sed 's|^\./||')
[ "$left" = "bin/not-ours" ] && ok "uninstall: exactly the installed files" || fail "uninstall left: $left"

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
