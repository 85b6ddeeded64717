#!/usr/bin/env bash
# Sets up the machine, builds the test build (AddressSanitizer and
# UndefinedBehaviorSanitizer), runs the fuzz targets for 30 s each
# (FUZZ_SECONDS=N for another length, 0 to skip) and runs every test, each within
# a time limit (TEST_TIMEOUT=N seconds, 300 unless a test sets its own). Meanwhile it
# builds the Debian packages and checks them after the tests (PACKAGES=0 skips them).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

"$root/scripts/setup.sh"

# One format for the C++ (.clang-format): a file that drifted fails here, by name.
"$root/scripts/check-format.sh"

# The kitchen display page: its unit tests (Node's own runner) and its lint (ESLint).
node --test --test-reporter=spec "$root/print_service/display/page_tests/"
(cd "$root/print_service/display/page_tools" && npm run -s lint)

# Compiler cache keys relative to the clone and blind to the build folder, so the
# configuration without windows below reuses the objects of the test build.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true

# Warnings are errors here: a new one fails the test command.
cmake -S "$root" -B "$root/build-tests" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug -DBACKOFFICE_SANITIZE=ON -DBACKOFFICE_TESTS=ON -DBACKOFFICE_WERROR=ON
ninja -C "$root/build-tests"

# The cores link no widgets: their test binaries may not need the widgets library,
# and every core builds and passes its tests in a configuration without windows
# (the same flags as the test build, so the compiler cache serves most of it).
for core in cookhub_service_tests cookhub_engine_tests cookhub_status_tests cookhub_platform_tests \
    cookhub_display_core_tests cookhub_display_tests cookhubd; do
  if readelf -d "$root/build-tests/bin/$core" | grep -q 'libQt6Widgets'; then
    echo "$core links Qt Widgets" >&2
    exit 1
  fi
done
cmake -S "$root" -B "$root/build-nogui" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DBACKOFFICE_SANITIZE=ON -DBACKOFFICE_TESTS=ON -DBACKOFFICE_GUI=OFF -DBACKOFFICE_WERROR=ON >/dev/null
ninja -C "$root/build-nogui"

# The Debian packages (a Release build of their own, scripts/package.sh) build in the
# background at the lowest priority: the fuzz runs and many tests leave a core idle,
# and the tests keep the processors whenever they want them. Checked at the end.
packages=''
if [ "${PACKAGES:-1}" = 1 ]; then
  mkdir -p "$root/build-package"
  SKIP_SETUP=1 setsid -w nice -n 19 "$root/scripts/package.sh" >"$root/build-package/package.log" 2>&1 &
  packages=$!
  trap '[ -z "$packages" ] || kill -- -"$packages" 2>/dev/null || true' EXIT
fi

# A short libFuzzer run of every fuzz target (clang, AddressSanitizer); the tests'
# own summary closes the output below.
"$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-30}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
# A server listing in any test goes to loopback, never to the network's broadcast.
export COOKHUB_SSRP_TARGET=127.0.0.1:9
# The same time limit as the build's own (BACKOFFICE_TEST_TIMEOUT), for every test
# that sets none. The tests without windows first, in brief unless one fails.
timeout=(--timeout "${TEST_TIMEOUT:-300}")
if ! ctest --test-dir "$root/build-nogui" --output-on-failure -j2 "${timeout[@]}" "$@" \
  >"$root/build-nogui/ctest.log" 2>&1; then
  cat "$root/build-nogui/ctest.log"
  echo "tests without windows failed" >&2
  exit 1
fi
echo "tests without windows: $(grep -E 'tests passed' "$root/build-nogui/ctest.log")"
status=0
ctest --test-dir "$root/build-tests" --output-on-failure -j2 "${timeout[@]}" "$@" || status=$?

if [ -n "$packages" ]; then
  built=0
  wait "$packages" || built=$?
  packages=''
  if [ "$built" != 0 ]; then
    cat "$root/build-package/package.log" >&2
    echo "the Debian packages did not build" >&2
    exit 1
  fi
  grep '^package: ' "$root/build-package/package.log"
  "$root/scripts/check-packages.sh"
fi
exit "$status"
