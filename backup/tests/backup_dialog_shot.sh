#!/bin/sh
# Takes a picture of the backup dialog as laid out: runs the layout test of
# backup_ui_tests under wine on the current X display with the dialog held
# open, and grabs the screen meanwhile (ImageMagick's import).
# Usage: DISPLAY=:61 WINEPREFIX=... backup_dialog_shot.sh backup_ui_tests.exe out.png
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$1
picture=$2
[ -n "${DISPLAY:-}" ] || { echo "backup_dialog_shot: no DISPLAY" >&2; exit 1; }
VELLAMONT_TEST_HOLD_MS=6000 "$here/../../tools/wine-run" "$program" \
  --gtest_filter='BackupDialogTest.LaidOut*' >/dev/null 2>&1 &
test_pid=$!
sleep 5
import -window root "$picture"
wait "$test_pid"
