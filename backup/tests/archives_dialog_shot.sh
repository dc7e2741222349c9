#!/bin/sh
# Takes a picture of the archives window with its five archives checked: runs
# that test of backup_ui_tests under wine on the current X display with the
# window held open once the check is done, and grabs the screen meanwhile
# (ImageMagick's import).
# Usage: DISPLAY=:61 WINEPREFIX=... archives_dialog_shot.sh backup_ui_tests.exe out.png
set -eu
here=$(cd "$(dirname "$0")" && pwd)
program=$1
picture=$2
[ -n "${DISPLAY:-}" ] || { echo "archives_dialog_shot: no DISPLAY" >&2; exit 1; }
output=$(mktemp)
trap 'rm -f "$output"' EXIT
VELLAMONT_TEST_HOLD_MS=6000 "$here/../../tools/wine-run" "$program" \
  --gtest_filter='ArchivesDialogTest.OverenCheck*' >"$output" 2>&1 &
test_pid=$!
# The test says when it holds the checked window.
tries=0
until grep -q "holding the window" "$output"; do
  tries=$((tries + 1))
  [ "$tries" -lt 600 ] || { echo "archives_dialog_shot: the window was never held" >&2; kill "$test_pid"; exit 1; }
  sleep 0.5
done
sleep 1
import -window root "$picture"
wait "$test_pid"
