#!/usr/bin/env bash
# Checks the Debian packages scripts/package.sh made in build-package/ (PACKAGE_BUILD_DIR
# for another folder):
# 1. lintian, Debian's package checker: no error (the warnings and notes it leaves are
#    listed, see docs/INSTALLING.md for why each stays);
# 2. cookhub unpacked into a throw-away folder (dpkg-deb -x): its cookhubd, on a demo
#    home without templates and with file printers, fills the home from the shipped
#    templates and prints a ticket within a bounded wait;
# 3. apt-get install of both packages, the installed programs' --version, and apt-get
#    purge, so the machine is left as it was and a second run installs afresh.
# Needs root for 3 (CI runs as root); SKIP_INSTALL=1 stops after 2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${PACKAGE_BUILD_DIR:-$root/build-package}")

fail() { echo "check-packages: $*" >&2; exit 1; }
debs=()
for name in cookhub padlink; do
  deb=$(ls "$build/${name}_"*.deb 2>/dev/null | head -n1 || true)
  [ -n "$deb" ] || fail "no $name package in $build (run scripts/package.sh)"
  debs+=("$deb")
  echo "check-packages: $(basename "$deb"), installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
done

# 1. lintian. --fail-on error: warnings are reported, errors fail.
if ! LC_ALL=C.UTF-8 lintian --fail-on error --tag-display-limit 0 -I "${debs[@]}" >"$build/lintian.log" 2>&1; then
  cat "$build/lintian.log" >&2
  fail "lintian reports errors"
fi
echo "check-packages: lintian: no errors; its warnings (W) and notes (I), each with how many files:"
grep -E '^(W|I): ' "$build/lintian.log" | sed 's/ \[.*//' | sort | uniq -c | sed 's/^ */  /' || true

# 2. The unpacked cookhubd prints a ticket.
work=$(mktemp -d)
daemon=''
cleanup() {
  [ -z "$daemon" ] || kill "$daemon" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "${debs[0]}" "$work/root"
[ -x "$work/root/usr/bin/cookhubd" ] || fail "no usr/bin/cookhubd in ${debs[0]}"
# The demo home without templates (no bin folder with Reports): cookhubd copies them
# in from the package's usr/share/cookhub.
"$root/tools/make-demo-home.sh" "$work/home" "$work/no-bin" >/dev/null
mkdir -m 700 "$work/run"
COOKHUB_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" COOKHUB_PRINTER_DIR="$work/home/printers" \
  COOKHUB_DISPLAY_LISTEN=127.0.0.1:0 "$work/root/usr/bin/cookhubd" </dev/null 2>"$work/cookhubd.log" &
daemon=$!
ticket=''
for _ in $(seq 120); do
  ticket=$(find "$work/home/printers" -name '*.txt' -print -quit)
  [ -z "$ticket" ] || break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.5
done
if [ -z "$ticket" ]; then
  cat "$work/cookhubd.log" >&2
  fail "the unpacked cookhubd printed no ticket within 60 s (its standard error above)"
fi
[ -f "$work/home/Reports/Print.ini" ] || fail "cookhubd did not copy the shipped templates into its home"
kill -TERM "$daemon"
status=0
wait "$daemon" || status=$?
daemon=''
[ "$status" = 0 ] || { cat "$work/cookhubd.log" >&2; fail "cookhubd ended with $status after SIGTERM"; }
echo "check-packages: the unpacked cookhubd printed ${ticket#"$work/home/"} and ended on SIGTERM"

[ "${SKIP_INSTALL:-0}" = 1 ] && exit 0

# 3. Installed as an installer would, then removed again.
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "${debs[@]}" >"$build/apt-install.log" 2>&1 \
  || { cat "$build/apt-install.log" >&2; fail "apt-get install failed"; }
for program in cookhubd cookhub padlink; do
  version=$("/usr/bin/$program" --version) || fail "the installed $program --version failed"
  echo "check-packages: installed $version"
done
getent passwd cookhub >/dev/null || fail "the package made no cookhub user"
[ "$(odbcinst -q -d -n FreeTDS | sed -n 's/^Driver=//p')" = "$(dpkg-query -L tdsodbc | grep '/libtdsodbc\.so$' | head -n1)" ] \
  || fail "FreeTDS is not registered with unixODBC by its full path"
apt-get purge -y -qq cookhub padlink >"$build/apt-purge.log" 2>&1 \
  || { cat "$build/apt-purge.log" >&2; fail "apt-get purge failed"; }
echo "check-packages: installed and purged both packages"
