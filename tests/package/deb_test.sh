#!/usr/bin/env bash
# The Debian package as make deb builds it: its files, its control data and maintainer scripts,
# lintian --pedantic, a hardened and stripped program on the shared C++ runtime, and the
# compressed manual page and changelog.
set -euo pipefail

deb=$(find "${TIDELOOM_DEB_DIR:?TIDELOOM_DEB_DIR must name the directory of the built package}" \
  -maxdepth 1 -name 'tideloom_*.deb' | head -n 1)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tideloom-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

[ -n "$deb" ] || {
  echo "FAIL no tideloom_*.deb in $TIDELOOM_DEB_DIR" >&2
  exit 1
}

# --- the files, under /usr ---
expected=$(printf '%s\n' bin/tideloom \
  lib/systemd/system/tideloom.service lib/sysusers.d/tideloom.conf lib/tmpfiles.d/tideloom.conf \
  share/bash-completion/completions/tideloom share/doc/tideloom/changelog.gz share/doc/tideloom/copyright \
  share/fish/vendor_completions.d/tideloom.fish share/man/man1/tideloom.1.gz share/zsh/vendor-completions/_tideloom |
  sort)
listed=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./usr/||' | sort)
[ "$listed" = "$expected" ] && ok "the files" || fail "the package lists:
$listed"
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
root=$work/root

# --- control data and maintainer scripts (tests/package/systemd_test.sh runs them) ---
before=$failures
info=$(dpkg-deb -f "$deb")
depends=$(dpkg-deb -f "$deb" Depends)
for dep in libcurl4 libstdc++6 libutf8proc2 libsystemd0 "systemd | systemd-standalone-sysusers"; do
  grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
grep -q '^Pre-Depends: init-system-helpers' <<<"$info" || fail "no Pre-Depends on init-system-helpers"
long=$(dpkg-deb -f "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "description lines longer than 80 columns: $long"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
  sh -n "$work/control/$script" || fail "$script: not valid sh"
done
((failures > before)) || ok "control data and maintainer scripts"

# --- lintian: nothing above information ---
if command -v lintian >/dev/null; then
  tags=$(lintian --pedantic --no-tag-display-limit "$deb" 2>&1 | grep -E '^[EWP]: ' || true)
  [ -z "$tags" ] && ok "lintian --pedantic: no error, warning or pedantic tag" || fail "lintian:
$tags"
else
  fail "lintian is not installed (scripts/install-deps test installs it)"
fi

# --- the program: hardened, stripped, the shared C++ runtime ---
program=$root/usr/bin/tideloom
"$program" --version | grep -q '^tideloom ' && ok "the program runs" || fail "the packaged program does not run"
dynamic=$(readelf -d "$program")
grep -q 'BIND_NOW' <<<"$dynamic" && grep -q 'Flags: .*PIE' <<<"$dynamic" || fail "not linked with BIND_NOW and PIE"
readelf -lW "$program" | grep -q GNU_RELRO || fail "no RELRO segment"
readelf -SW "$program" | grep -q '\.symtab' && fail "not stripped (a symbol table is left)"
grep -q 'NEEDED.*libstdc++\.so' <<<"$dynamic" || fail "the C++ runtime is linked in, not shared"
symbols=$(readelf --dyn-syms -W "$program")
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector"
grep -q '_chk@' <<<"$symbols" || fail "no fortified calls"
ok "hardening: PIE, RELRO, BIND_NOW, stack protector, fortify; stripped; shared libstdc++"

# --- the debug symbols, apart: found by the packaged program's build id ---
ddeb=$(find "$TIDELOOM_DEB_DIR" -maxdepth 1 -name 'tideloom-dbgsym_*.ddeb' | head -n 1)
if [ -z "$ddeb" ]; then
  fail "no tideloom-dbgsym_*.ddeb beside the package"
else
  id=$(readelf -n "$program" | sed -n 's/^ *Build ID: *//p')
  dpkg-deb -x "$ddeb" "$work/dbgsym"
  debug=$work/dbgsym/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
  [ -f "$debug" ] && readelf -SW "$debug" 2>/dev/null | grep -q '\.debug_info' &&
    [ "$(dpkg-deb -f "$ddeb" Depends)" = "tideloom (= $(dpkg-deb -f "$deb" Version))" ] &&
    ok "debug symbols in tideloom-dbgsym, by build id" || fail "no debug symbols for build id $id in $ddeb"
fi

# --- documentation: compressed as Debian wants it (gzip -9n: no name, no time stamp) ---
doc=$root/usr/share/doc/tideloom
cmp -s "$doc/changelog.gz" <(gzip -9nc "$src/packaging/changelog") && ok "changelog.gz is gzip -9n" ||
  fail "changelog.gz is not gzip -9n of packaging/changelog"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
page=$root/usr/share/man/man1/tideloom.1.gz
[ "$(od -An -tx1 -j3 -N6 "$page" | tr -d ' ')" = 000000000002 ] && ok "manual page: gzip -9n" ||
  fail "the manual page is not compressed with gzip -9n (a name or a time stamp in its header)"

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
