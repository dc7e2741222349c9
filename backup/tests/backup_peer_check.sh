#!/bin/sh
# Whole backup runs against the PHP stand-in service, over HTTP and over HTTPS
# (nginx in front of it, directly and through Squid's tunnel): runs the
# BackupPeer, BackupPeerTls and BackupPeerRetry tests of backup_tests (in
# backup_peer_test.cpp), then opens the archives they left with Python's
# zipfile, unzip and 7-Zip. Started by
# testing/peers/run_with_peers.sh, which provides the stand-in service, the
# HTTPS peers, the scripted server and a closed port; this
# script adds the second stand-in for an operator without a password (served
# from testing/peers/php-no-password on 127.0.0.1, stopped on exit, bounded
# lifetime).
# Usage: run_with_peers.sh sh backup_peer_check.sh test-program [emulator...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
peers=$(cd "$here/../../testing/peers" && pwd)
program=$1
shift
lifetime=600
# The interpreter run_with_peers.sh found.
python=${VELLAMONT_PYTHON3:-python3}

for tool in php python3 unzip 7zz; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "backup_peer_check: $tool is not installed (tools/install-deps installs it)" >&2
    exit 1
  fi
done
if [ -z "${VELLAMONT_TEST_PHP_PORT:-}" ]; then
  echo "backup_peer_check: run me through testing/peers/run_with_peers.sh" >&2
  exit 1
fi

work=$(mktemp -d /tmp/vellamont-backup.XXXXXX)
php_pid=""
cleanup() {
  [ -n "$php_pid" ] && kill "$php_pid" 2>/dev/null || true
  [ -n "$php_pid" ] && wait "$php_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$python" "$peers/php_service.py" --root "$peers/php-no-password" --port-file "$work/php.port" \
  --log "$work/php.log" --lifetime "$lifetime" &
php_pid=$!
port=$("$python" "$peers/free_port.py" --wait-file "$work/php.port" "backup_peer_check: php" 20)

mkdir "$work/archives"
case "$program" in
  *.exe) kept="Z:$(printf '%s' "$work/archives" | tr / '\\')" ;;  # wine's drive for /
  *) kept="$work/archives" ;;
esac

# Runs from the scratch folder: one test makes a relative folder there.
cd "$work"
VELLAMONT_TEST_BACKUP_PHP_PORT=$port VELLAMONT_TEST_BACKUP_DIR=$kept \
  "$@" "$program" --gtest_filter='BackupPeer*'
"$python" "$here/check_backup_archives.py" "$work/archives" "$VELLAMONT_TEST_PHP_PORT"
