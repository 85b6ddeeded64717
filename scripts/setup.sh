#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need. Quick when
# everything is already there: apt runs only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config clang-format
  qt6-base-dev qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-odbc
  unixodbc-dev unixodbc tdsodbc  # SQL Server through ODBC; odbcinst registers the driver
  nodejs  # the outside T-SQL grammar the tests parse every SQL Server statement with
  libsqlite3-dev sqlite3
  libcups2-dev cups-daemon cups-client cups cups-filters
  fonts-wqy-microhei poppler-utils
  qt6-websockets-dev  # WebSocket clients of the display's tests and the headless browser
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  chromium  # the kitchen display page's tests in a real browser
  locales  # localedef and its sources: the comma-decimal locale of Padlink's number tests
  dpkg-dev file help2man lintian  # the Debian packages: shlibdeps, man pages, their check
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
if ((${#missing[@]} > 0)); then
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Some builds of Node.js carry npm, Debian's has it apart.
if ! command -v npm >/dev/null; then
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends npm
fi

# FreeTDS's ODBC driver under the name the connection text uses ("FreeTDS"), by its
# full path: the package's own entry names the bare file, which unixODBC does not find
# in the driver folder.
freetds=$(dpkg -L tdsodbc | grep '/libtdsodbc\.so$' | head -n1)
if [ "$(odbcinst -q -d -n FreeTDS 2>/dev/null | sed -n 's/^Driver=//p')" != "$freetds" ]; then
  template=$(mktemp)
  printf '[FreeTDS]\nDescription=FreeTDS ODBC driver for SQL Server\nDriver=%s\n' "$freetds" >"$template"
  while odbcinst -q -d -n FreeTDS >/dev/null 2>&1; do
    "${sudo[@]}" odbcinst -u -d -n FreeTDS >/dev/null
  done
  "${sudo[@]}" odbcinst -i -d -f "$template" >/dev/null
  rm -f "$template"
  echo "setup: FreeTDS ODBC driver registered: $freetds"
fi

# The T-SQL grammar of the tests' outside check, as its lock file pins it.
check="$(cd "$(dirname "$0")/.." && pwd)/tools/tsql_check"
if [ ! -d "$check/node_modules/node-sql-parser" ] || [ "$check/package-lock.json" -nt "$check/node_modules" ]; then
  (cd "$check" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$check/node_modules"
fi

# The kitchen display page's lint (ESLint), as its lock file pins it.
pages="$(cd "$(dirname "$0")/.." && pwd)/print_service/display/page_tools"
if [ ! -d "$pages/node_modules/eslint" ] || [ "$pages/package-lock.json" -nt "$pages/node_modules" ]; then
  (cd "$pages" && npm ci --no-audit --no-fund --loglevel=error)
  touch "$pages/node_modules"
fi
