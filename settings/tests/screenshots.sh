#!/bin/sh
# Screenshots of the settings dialog (proxy group hidden and shown), the
# address input box, the password dialog and the wrong-password message,
# under wine on a virtual X display. Not part of the test run; look at the
# pictures after changing a layout.
# Usage: settings/tests/screenshots.sh BUILD_DIR OUT_DIR [DISPLAY_NUMBER]
#   BUILD_DIR: a win64 build with settings_ui_tests built.
set -eu
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
display_number=${3:-$(( 150 + $$ % 100 ))}
here=$(cd "$(dirname "$0")/../.." && pwd)
exe=$build/settings/settings_ui_tests.exe

work=$(mktemp -d /tmp/vellamont-shots.XXXXXX)
export WINEPREFIX="$work/wine" WINEDEBUG=-all DISPLAY=":$display_number"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
"$here/tools/wine-start-prefix"
# This wine finds no fonts of its own (its data folder is not where it looks):
# give the prefix wine's fonts, with the Central European "MS Sans Serif"
# registered as a Czech Windows has it.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
"$here/tools/wine-run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' \
  /v 'MS Sans Serif 8,10,12,14,18,24 (Central European)' /d sserifee.fon /f >/dev/null 2>&1 || true
# Without a window manager on the display, wine draws the window frames
# itself only for windows it does not hand to a manager.
"$here/tools/wine-run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true

mkdir "$work/shots"
VELLAMONT_SHOT_DIR="Z:$(printf '%s' "$work/shots" | tr / '\\')" \
  "$here/tools/wine-run" "$exe" --gtest_also_run_disabled_tests --gtest_filter='DialogScreenshots.*' \
  > "$work/run.log" 2>&1 &
run_pid=$!
while kill -0 "$run_pid" 2>/dev/null; do
  for ready in "$work"/shots/ready-*; do
    [ -e "$ready" ] || continue
    name=${ready##*/ready-}
    import -window root -crop "$(cat "$ready")" +repage "$out/$name.png"
    rm "$ready"
    touch "$work/shots/done-$name"
    echo "$out/$name.png"
  done
  sleep 0.2
done
wait "$run_pid" || { cat "$work/run.log"; exit 1; }
grep 'dialog font' "$work/run.log" || true
