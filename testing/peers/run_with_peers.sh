#!/bin/sh
# Runs a test program with its real peers on 127.0.0.1: the stand-in reminder
# service under PHP's built-in server, tinyproxy with basic authentication,
# the scripted server for unusual replies, and for HTTPS: nginx with TLS in
# front of the PHP server, Squid with basic authentication for CONNECT, and
# a TLS server for the failure cases, all with throw-away certificates of a
# test root. The test program trusts that root through SSL_CERT_FILE
# natively; under wine it runs in a private mount namespace where the
# system's bundle, which wine reads for its root store, also holds the test
# root (the machine's own trust is never changed). The ports reach the program through
# VELLAMONT_TEST_* variables (wine passes them on to Windows programs). Every
# server is stopped on exit and ends by itself after a bounded time anyway.
# Usage: run_with_peers.sh [emulator] test-program [arguments...]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
lifetime=600

for tool in php tinyproxy python3 nginx squid; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "run_with_peers: $tool is not installed (tools/install-deps installs it)" >&2
    exit 1
  fi
done

# The interpreter itself, asked once: a version manager's python3 on the
# PATH starts a chain of shell scripts at each call, which costs seconds of
# processor time on a busy machine.
# The scripts it runs take the same one.
python=$(python3 -c 'import sys; print(sys.executable)')
export VELLAMONT_PYTHON3="$python"

work=$(mktemp -d /tmp/vellamont-peers.XXXXXX)
chmod 755 "$work"
pids=""
cleanup() {
  for pid in $pids; do kill "$pid" 2>/dev/null || true; done
  for pid in $pids; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

free_port() {
  "$python" "$here/free_port.py"
}

wait_for_port() {
  "$python" "$here/free_port.py" --wait "$1" "run_with_peers: $2"
}
# The port a server writes into its file (file, name, seconds).
wait_for_file() {
  "$python" "$here/free_port.py" --wait-file "$1" "run_with_peers: $2" "$3"
}

# The scripted server picks its own port and writes it down.
timeout "$lifetime" "$python" "$here/scripted_server.py" --port-file "$work/scripted.port" \
  --full-port-file "$work/full.port" --lifetime "$lifetime" &
pids="$pids $!"

# The stand-in service too writes its port down once it answers.
"$python" "$here/php_service.py" --root "$here/php" --port-file "$work/php.port" --log "$work/php.log" \
  --stall 4 --lifetime "$lifetime" &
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

# The HTTPS peers. As root, nginx and Squid run as nobody: servers for tests
# need no privileges, and nginx would otherwise switch its workers itself.
mkdir "$work/certs" "$work/run"
"$python" "$here/tls_peers.py" certs "$work/certs"
chmod 644 "$work/certs"/*
as_nobody=""
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$work/run"
  as_nobody="setpriv --reuid=nobody --regid=nogroup --clear-groups"
fi

timeout "$lifetime" "$python" "$here/tls_peers.py" serve "$work/certs" --port-file "$work/tls.ports" \
  --lifetime "$lifetime" &
pids="$pids $!"

# nginx passes on to the stand-in service: its port first.
php_port=$(wait_for_file "$work/php.port" php 20)
https_port=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/run/nginx.pid;
error_log $work/run/nginx-error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/run/body;
  proxy_temp_path $work/run/proxy;
  fastcgi_temp_path $work/run/fastcgi;
  uwsgi_temp_path $work/run/uwsgi;
  scgi_temp_path $work/run/scgi;
  server {
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $work/certs/server.pem;
    ssl_certificate_key $work/certs/server.key;
    # TLS 1.3 where the client has it, with session tickets after the
    # handshake, as servers of today send them.
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_tickets on;
    # /mib/N/db_zaloha.php is the stand-in's db_zaloha.php/size/N (a dump of
    # N MiB): an address short enough for the settings' 40 characters.
    location /mib/ {
      rewrite ^/mib/([0-9]+)/db_zaloha\.php\$ /db_zaloha.php/size/\$1 break;
      proxy_pass http://127.0.0.1:$php_port;
      proxy_buffering off;
      proxy_request_buffering off;
      proxy_set_header Host \$http_host;
      proxy_read_timeout 60s;
    }
    location / {
      proxy_pass http://127.0.0.1:$php_port;
      proxy_buffering off;
      proxy_request_buffering off;
      proxy_set_header Host \$http_host;
      proxy_read_timeout 60s;
    }
  }
}
CONF
timeout "$lifetime" $as_nobody nginx -e "$work/run/nginx-error.log" -p "$work/run" -c "$work/nginx.conf" \
  >/dev/null 2>&1 &
pids="$pids $!"

squid_port=$(free_port)
printf 'proxyuser:%s\n' "$(openssl passwd -apr1 proxyheslo)" >"$work/squid.passwd"
chmod 644 "$work/squid.passwd"
cat >"$work/squid.conf" <<CONF
http_port 127.0.0.1:$squid_port
pid_filename $work/run/squid.pid
cache_log $work/run/squid-cache.log
access_log $work/run/squid-access.log
cache deny all
coredump_dir $work/run
netdb_filename none
logfile_rotate 0
shutdown_lifetime 1 seconds
auth_param basic program /usr/lib/squid/basic_ncsa_auth $work/squid.passwd
auth_param basic realm vellamont
acl authed proxy_auth REQUIRED
http_access allow authed
http_access deny all
CONF
timeout "$lifetime" $as_nobody squid -N -f "$work/squid.conf" >/dev/null 2>&1 &
pids="$pids $!"

# A port nobody listens on: taken from the system, then let go.
closed_port=$(free_port)

scripted_port=$(wait_for_file "$work/scripted.port" "scripted server" 15)
wait_for_port "$proxy_port" "tinyproxy"
wait_for_port "$scripted_port" "scripted server"
wait_for_port "$https_port" "nginx"
wait_for_port "$squid_port" "squid"
tries=0
while [ ! -s "$work/tls.ports" ]; do
  tries=$((tries + 1))
  [ "$tries" -lt 150 ] || { echo "run_with_peers: TLS server did not start" >&2; exit 1; }
  sleep 0.1
done
while read -r name port; do
  export "VELLAMONT_TEST_TLS_$(echo "$name" | tr a-z A-Z)_PORT=$port"
done <"$work/tls.ports"

export VELLAMONT_TEST_PHP_PORT="$php_port"
export VELLAMONT_TEST_PROXY_PORT="$proxy_port"
export VELLAMONT_TEST_PROXY_USER=proxyuser
export VELLAMONT_TEST_PROXY_PASSWORD=proxyheslo
export VELLAMONT_TEST_SCRIPTED_PORT="$scripted_port"
export VELLAMONT_TEST_CLOSED_PORT="$closed_port"
export VELLAMONT_TEST_FULL_PORT="$(cat "$work/full.port")"
export VELLAMONT_TEST_HTTPS_PORT="$https_port"
export VELLAMONT_TEST_SQUID_PORT="$squid_port"
export SSL_CERT_FILE="$work/certs/trusted.pem"
# Tells the tests they run under wine (the emulator is one of the arguments).
for argument in "$@"; do
  case "$argument" in
    *wine-run*|*wine64*) export VELLAMONT_TEST_UNDER_WINE=1 ;;
  esac
done
set +e
if [ -n "${VELLAMONT_TEST_UNDER_WINE:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null 2>&1; then
  # wine builds its root store from the system's bundle: in a mount
  # namespace of this run alone, the bundle with the test root stands there.
  export VELLAMONT_TEST_WINE_TRUSTS_ROOT=1
  unshare -m sh -c 'mount --make-rprivate / && mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' \
    "$work/certs/trusted.pem" "$@"
else
  "$@"
fi
rc=$?
set -e
if [ "$rc" -ne 0 ]; then
  echo "--- php log"; tail -n 40 "$work/php.log" 2>/dev/null || true
  echo "--- tinyproxy log"; tail -n 40 "$work/tinyproxy.log" 2>/dev/null || true
  echo "--- nginx log"; tail -n 20 "$work/run/nginx-error.log" 2>/dev/null || true
  echo "--- squid log"; tail -n 20 "$work/run/squid-cache.log" 2>/dev/null || true
fi
exit "$rc"
