#!/usr/bin/env bash
# Builds the Debian packages of both programs into build-package/ (PACKAGE_BUILD_DIR
# for another folder): cookhub_<version>-1_<arch>.deb (the tray program, cookhubd and
# its systemd unit, the ticket templates) and padlink_<version>-1_<arch>.deb. A Release
# build with Debian's hardening flags, through the compiler cache; CPack's DEB
# generator with dependencies from dpkg-shlibdeps (cmake/Packaging.cmake).
# scripts/check-packages.sh checks and installs them.
#   SKIP_SETUP=1  the machine is set up already (scripts/test.sh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$root/build-package}

[ "${SKIP_SETUP:-0}" = 1 ] || "$root/scripts/setup.sh"

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
# Debian's flags for packages (-O2, fortify, stack protector, relro and now); CMake reads
# them at the first configure and has no CPPFLAGS of its own. Without -g: the packages
# are stripped, and the debug information only slows the build. Release adds NDEBUG
# and nothing else, so -O2 stays the level.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
nodebug() { sed -E 's/(^| )-g( |$)/ /g'; }
CFLAGS=$(echo "$CPPFLAGS $CFLAGS" | nodebug)
CXXFLAGS=$(echo "$CPPFLAGS $CXXFLAGS" | nodebug)
export CFLAGS CXXFLAGS

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBACKOFFICE_TESTS=OFF \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DBACKOFFICE_GUI=ON -DBACKOFFICE_PACKAGE=ON >/dev/null
# PACKAGE_JOBS: ninja's -j (its default: the cores and two more).
ninja -C "$build" ${PACKAGE_JOBS:+-j "$PACKAGE_JOBS"} cookhub cookhubd padlink package_extras
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
for deb in "$build"/*.deb; do
  echo "package: $deb ($(dpkg-deb -f "$deb" Installed-Size) KiB installed)"
done
