#!/bin/sh
# Under wine: saves settings with save_settings_tool.exe, then checks with the
# system's own reg.exe that the thirteen values carry the expected names and
# types (pas, pax and zob binary) and that the Run entry names Vellamont.exe
# in quotes.
# Usage: registry_layout.sh <save_settings_tool.exe> <tools/wine-run>
set -u
tool=$1
wine_run=$2
WINEPREFIX=$(mktemp -d /tmp/vellamont-layout.XXXXXX)
export WINEPREFIX WINEDEBUG=-all
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM
"$(dirname "$0")/../../tools/wine-start-prefix"

timeout 300 "$wine_run" "$tool" || { echo "save_settings_tool failed"; exit 1; }
settings=$(timeout 120 "$wine_run" reg query 'HKCU\Software\Vellamont' | tr -d '\r')
run=$(timeout 120 "$wine_run" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Run' /v Vellamont | tr -d '\r')
echo "$settings"
echo "$run"

status=0
expect() {  # name type [data]
  line=$(printf '%s\n' "$settings" | awk -v n="$1" '$1 == n')
  type=$(printf '%s\n' "$line" | awk '{print $2}')
  if [ "$type" != "$2" ]; then
    echo "FAIL: value $1 has type '${type}', expected $2"; status=1; return
  fi
  if [ $# -ge 3 ]; then
    data=$(printf '%s\n' "$line" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }')
    [ "$data" = "$3" ] || { echo "FAIL: value $1 holds '$data', expected '$3'"; status=1; }
  fi
}
expect prx REG_DWORD 0x1
expect usr REG_SZ novak
expect pas REG_BINARY
expect srx REG_SZ proxy.example.cz
expect pox REG_SZ 3128
expect jmx REG_SZ prx
expect pax REG_BINARY
expect per REG_DWORD 0x2
expect run REG_DWORD 0x1
expect zob REG_BINARY
expect url REG_SZ
expect bak REG_SZ 'C:\Zalohy'
expect baz REG_DWORD 0x1
count=$(printf '%s\n' "$settings" | grep -c '^    [a-z]')
[ "$count" -eq 13 ] || { echo "FAIL: $count values instead of 13"; status=1; }
# 8 salt bytes + 16 + 5 + 16 for "heslo": 45 bytes, 90 hex digits.
pas=$(printf '%s\n' "$settings" | awk '$1 == "pas" {print $3}')
[ ${#pas} -eq 90 ] || { echo "FAIL: pas holds ${#pas} hex digits, expected 90"; status=1; }
printf '%s\n' "$run" | grep -q 'Vellamont *REG_SZ *"C:\\Vellamont\\Vellamont.exe"$' || {
  echo "FAIL: Run entry missing or wrong"; status=1; }
[ $status -eq 0 ] && echo "registry layout as expected"
exit $status
