#!/bin/sh
# Runs a test program with its real peers on 127.0.0.1: the stand-in reminder
# service under PHP's built-in server, tinyproxy with basic authentication and
# the scripted server for unusual replies. The ports reach the program through
# VELLAMONT_TEST_* variables (wine passes them on to Windows programs). Every
# server is stopped on exit and ends by itself after a bounded time anyway.
# Usage: run_with_peers.sh [emulator] test-program [arguments...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lifetime=600

for tool in php tinyproxy python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_with_peers: $tool is not installed (tools/install-deps installs it)" >&2
    exit 1
  fi
done

work=$(mktemp -d /tmp/vellamont-peers.XXXXXX)
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  python3 - "$1" "$2" <<'PY'
import socket, sys, time
port, name = int(sys.argv[1]), sys.argv[2]
deadline = time.time() + 15
while time.time() < deadline:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit("run_with_peers: %s did not start on port %d" % (name, port))
PY
}

# The scripted server picks its own port and writes it down.
timeout "$lifetime" python3 "$here/scripted_server.py" --port-file "$work/scripted.port" \
  --full-port-file "$work/full.port" --lifetime "$lifetime" &
pids="$pids $!"

php_port=$(free_port)
VELLAMONT_STALL_SECONDS=4 PHP_CLI_SERVER_WORKERS=4 \
  timeout "$lifetime" php -S "127.0.0.1:$php_port" -t "$here/php" >"$work/php.log" 2>&1 &
pids="$pids $!"

proxy_port=$(free_port)
cat >"$work/tinyproxy.conf" <<CONF
Port $proxy_port
Listen 127.0.0.1
Timeout 30
MaxClients 20
Allow 127.0.0.1
BasicAuth proxyuser proxyheslo
LogLevel Info
LogFile "$work/tinyproxy.log"
PidFile "$work/tinyproxy.pid"
DisableViaHeader Yes
CONF
timeout "$lifetime" tinyproxy -d -c "$work/tinyproxy.conf" >/dev/null 2>&1 &
pids="$pids $!"

# A port nobody listens on: taken from the system, then let go.
closed_port=$(free_port)

tries=0
while [ ! -s "$work/scripted.port" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 150 ] || { echo "run_with_peers: scripted server did not start" >&2; exit 1; }
  sleep 0.1
done
scripted_port=$(cat "$work/scripted.port")
wait_for_port "$php_port" "php"
wait_for_port "$proxy_port" "tinyproxy"
wait_for_port "$scripted_port" "scripted server"

export VELLAMONT_TEST_PHP_PORT="$php_port"
export VELLAMONT_TEST_PROXY_PORT="$proxy_port"
export VELLAMONT_TEST_PROXY_USER=proxyuser
export VELLAMONT_TEST_PROXY_PASSWORD=proxyheslo
export VELLAMONT_TEST_SCRIPTED_PORT="$scripted_port"
export VELLAMONT_TEST_CLOSED_PORT="$closed_port"
export VELLAMONT_TEST_FULL_PORT="$(cat "$work/full.port")"
# Tells the tests they run under wine (the emulator is one of the arguments).
for argument in "$@"; do
  case "$argument" in
    *wine-run*|*wine64*) export VELLAMONT_TEST_UNDER_WINE=1 ;;
  esac
done
set +e
"$@"
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  echo "--- php log"; tail -n 40 "$work/php.log" 2>/dev/null || true
  echo "--- tinyproxy log"; tail -n 40 "$work/tinyproxy.log" 2>/dev/null || true
fi
exit "$rc"
