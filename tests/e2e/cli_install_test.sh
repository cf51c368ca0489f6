#!/usr/bin/env bash
# make install into a scratch DESTDIR, the installed files (completion scripts, the manual page
# rendered by man, the systemd unit verified by systemd-analyze), make uninstall, and make deb:
# the package lists the same files and its program runs. Uses the build that ctest runs in.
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

# The files of an install under PREFIX, relative to it, sorted.
expected_files() {
  printf '%s\n' bin/tideloom \
    lib/systemd/system/tideloom.service lib/sysusers.d/tideloom.conf lib/tmpfiles.d/tideloom.conf \
    share/bash-completion/completions/tideloom share/fish/vendor_completions.d/tideloom.fish \
    share/man/man1/tideloom.1 share/zsh/vendor-completions/_tideloom | sort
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
    zsh) file=$root/share/zsh/vendor-completions/_tideloom ;;
    fish) file=$root/share/fish/vendor_completions.d/tideloom.fish ;;
  esac
  cmp -s "$file" <("$bin" completion "$shell") && ok "install: $shell completion" ||
    fail "installed $shell completion differs from: tideloom completion $shell"
done
# bash-completion loads the file by the command's name when it is first completed.
registered=$(bash --norc --noprofile -c "source '$root/share/bash-completion/completions/tideloom'; complete -p tideloom")
[[ $registered == *"-F _tideloom tideloom"* ]] && ok "install: bash completion registers" || fail "bash: $registered"

# --- the manual page: renders without warnings and names every command, flag, variable ---
page=$root/share/man/man1/tideloom.1
if command -v man >/dev/null; then
  MANWIDTH=200 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l failed"
  [ ! -s "$work/man.err" ] && ok "man: no warnings" || fail "man warnings: $(cat "$work/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS ENVIRONMENT FILES "EXIT STATUS"; do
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
  grep -q '^ *0 ' "$work/man.txt" && grep -q '^ *1 ' "$work/man.txt" || fail "man: exit statuses"
  ok "man: commands, flags, environment, exit status"
else
  echo "skip man: not installed"
fi

# --- the systemd unit ---
unit=$root/lib/systemd/system/tideloom.service
grep -qx "ExecStart=$prefix/bin/tideloom run --config /var/lib/tideloom/config.json" "$unit" ||
  fail "unit: ExecStart does not name the installed program: $(grep ^ExecStart "$unit")"
for setting in Type=notify WatchdogSec= Restart=on-failure User=tideloom StateDirectory=tideloom \
  NoNewPrivileges=yes ProtectSystem=strict ProtectHome=yes PrivateTmp=yes PrivateDevices=yes \
  "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" CapabilityBoundingSet= SystemCallFilter=@system-service; do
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

# --- make deb: the same files under /usr, a description, a runnable program ---
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  rm -rf "$build/packages"
  make_in_build deb || fail "make deb"
  deb=$(find "$build/packages" -name 'tideloom_*.deb' | head -n 1)
  if [ -z "$deb" ]; then
    fail "make deb made no package"
  else
    listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
    [ "$listed" = "$(expected_files)" ] && ok "deb: the files" || fail "deb lists:
$listed"
    info=$(dpkg-deb -I "$deb")
    grep -q '^ Description: ' <<<"$info" && grep -q '^ Depends: .*libcurl' <<<"$info" &&
      ok "deb: description and dependencies" || fail "deb control: $info"
    dpkg-deb -x "$deb" "$work/deb"
    "$work/deb/usr/bin/tideloom" --version | grep -q '^tideloom ' && ok "deb: the program runs" || fail "deb program"
    grep -qx "ExecStart=/usr/bin/tideloom run --config /var/lib/tideloom/config.json" \
      "$work/deb/usr/lib/systemd/system/tideloom.service" || fail "deb unit: wrong ExecStart"
  fi
else
  echo "skip deb: dpkg-dev is not installed"
fi

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
