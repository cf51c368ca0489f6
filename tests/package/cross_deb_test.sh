#!/usr/bin/env bash
# The package that make deb ARCH=… built for a cross target: it is for the target's architecture,
# its dependencies are that architecture's packages as dpkg-shlibdeps found them and apt can
# install it, and its program, manual page and completion scripts (made by the target's program
# under the emulator) are whole.
set -euo pipefail

dir="${TIDELOOM_DEB_DIR:?TIDELOOM_DEB_DIR must name the directory of the built package}"
arch="${TIDELOOM_DEB_ARCH:?TIDELOOM_DEB_ARCH must name the target architecture}"
emulator="${TIDELOOM_EMULATOR:?TIDELOOM_EMULATOR must name the emulator}"
work=$(mktemp -d "${TMPDIR:-/tmp}/tideloom-cross-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

deb=$(find "$dir" -maxdepth 1 -name "tideloom_*_$arch.deb" | head -n 1)
[ -n "$deb" ] || {
  echo "FAIL make deb ARCH=$arch made no tideloom_*_$arch.deb: $(ls "$dir" 2>&1)" >&2
  exit 1
}

[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] && ok "Architecture: $arch" ||
  fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libcurl4 libssl3 zlib1g; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Each library it needs names a package that this architecture has (the multiarch libraries it
# was linked with), not only one of the build machine's. Alternatives are the package's own, for
# the service's user, which any architecture's systemd provides.
IFS=, read -ra entries <<<"$depends"
for entry in "${entries[@]}"; do
  [[ $entry == *"|"* ]] && continue
  name=$(sed 's/([^)]*)//; s/ //g' <<<"$entry")
  have=$(dpkg-query -W -f='${Architecture}' "$name:$arch" 2>/dev/null || true)
  [ "$have" = "$arch" ] || fail "Depends names $name, which is no installed $arch package"
done
ok "Depends: $depends"

if apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1 && grep -q "^Inst tideloom:$arch " "$work/apt.log"; then
  ok "apt would install it"
else
  fail "apt would not install it: $(cat "$work/apt.log")"
fi

dpkg-deb -x "$deb" "$work/root"
# shellcheck disable=SC2086 # the emulator is a command line
version=$($emulator "$work/root/usr/bin/tideloom" --version 2>&1) && [[ $version == "tideloom "* ]] &&
  ok "the packed program runs: $version" || fail "the packed program: $version"
man=$(find "$work/root/usr/share/man/man1" -name 'tideloom.1*' | head -n 1)
first=$(if [[ $man == *.gz ]]; then zcat "$man"; else cat "$man"; fi | head -n 1)
[[ $first == ".TH TIDELOOM 1 "* ]] && ok "manual page" || fail "manual page starts: $first"
bash -n "$work/root/usr/share/bash-completion/completions/tideloom" &&
  grep -q 'complete .*tideloom' "$work/root/usr/share/bash-completion/completions/tideloom" &&
  ok "bash completion" || fail "bash completion script"

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
