#!/usr/bin/env bash
# make deb ARCH=… for a cross target, from the build that ctest runs in: the package is for the
# target's architecture, its dependencies are that architecture's packages as dpkg-shlibdeps found
# them and apt can install it, and its program, manual page and completion scripts (made by the
# target's program under the emulator) are whole.
set -euo pipefail

bin="${TIDELOOM_BIN:?TIDELOOM_BIN must name the built tideloom}"
arch="${TIDELOOM_DEB_ARCH-}"
if [ -z "$arch" ]; then
  echo "skip: this target has no Debian architecture (its toolchain sets none)"
  exit 0
fi
emulator="${TIDELOOM_EMULATOR:?TIDELOOM_EMULATOR must name the emulator}"
build=$(cd "$(dirname "$bin")/.." && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tideloom-cross-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }

if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "skip: dpkg-dev is not installed"
  exit 0
fi

rm -rf "$build/packages"
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR \
  make -C "$src" --no-print-directory deb ARCH="$arch" RELEASE="$build" JOBS=2 >"$work/make.log" 2>&1; then
  cat "$work/make.log" >&2
  echo "FAIL make deb ARCH=$arch" >&2
  exit 1
fi
deb=$(find "$build/packages" -name "tideloom_*_$arch.deb" | head -n 1)
[ -n "$deb" ] || {
  echo "FAIL make deb ARCH=$arch made no tideloom_*_$arch.deb: $(ls "$build/packages")" >&2
  exit 1
}

[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] && ok "Architecture: $arch" ||
  fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libc6 libcurl4 libssl3 zlib1g; do
  grep -qE "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done
# Each dependency names a package that this architecture has (the multiarch libraries it was
# linked with), not only one of the build machine's.
for name in $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends"); do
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
version=$($emulator "$work/root/usr/bin/tideloom" --version) && [[ $version == "tideloom "* ]] &&
  ok "the packed program runs: $version" || fail "the packed program: $version"
head -n 1 "$work/root/usr/share/man/man1/tideloom.1" | grep -q '^\.TH TIDELOOM 1 ' && ok "manual page" ||
  fail "manual page starts: $(head -n 1 "$work/root/usr/share/man/man1/tideloom.1")"
bash -n "$work/root/usr/share/bash-completion/completions/tideloom" &&
  grep -q 'complete .*tideloom' "$work/root/usr/share/bash-completion/completions/tideloom" &&
  ok "bash completion" || fail "bash completion script"

if ((failures)); then
  echo "$failures failed" >&2
  exit 1
fi
