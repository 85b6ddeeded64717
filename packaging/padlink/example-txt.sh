#!/usr/bin/env bash
# Makes Padlink's example TXT folder for the package: the menu tables exported from the
# POS seed data (the demo's menu) and the three settings files an installer edits, all
# GBK with CR LF as the front end's installer writes them. Writes only below OUT.
#   packaging/padlink/example-txt.sh OUT
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:?usage: example-txt.sh OUT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sql="$root/print_service/engine/sql"
sqlite3 "$work/pos.db" <"$sql/pos_schema.sql"
sqlite3 "$work/pos.db" <"$sql/pos_seed.sql"
rm -rf "$out"
"$root/tools/export-table-files.sh" "$work/pos.db" "$out" >/dev/null

gbk() { sed 's/$/\r/' | iconv -f UTF-8 -t GBK; }
# Poll interval, read timeout, pause between reads (ms), debug output.
printf '轮循间隔:30\n读取超时:30\n读取时间间隔:30\n调试信息输出:0\n' | gbk >"$out/系统时间.txt"
# One base station: its serial port and number.
printf '/dev/ttyUSB0,001\n' | gbk >"$out/基站.txt"
# The handhelds: station number and address, one a line.
printf '1,a1a2a3\n1,b1b2b3\n' | gbk >"$out/点菜机.txt"
