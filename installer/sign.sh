#!/bin/sh
# Signs one Windows executable or installer package in place with osslsigncode:
#   sign.sh FILE PFX [TIMESTAMP_URL]
# The certificate's password comes from the environment variable
# VELLAMONT_SIGN_PASSWORD (set it empty for a certificate without one) and is
# handed to osslsigncode on a pipe, so it shows in no command line.
set -eu
file=$1 pfx=$2 timestamp=${3:-}
if [ "${VELLAMONT_SIGN_PASSWORD+set}" != set ]; then
  echo "sign.sh: VELLAMONT_SIGN_PASSWORD is not set (export it, empty for a certificate without a password)" >&2
  exit 2
fi
if [ ! -r "$pfx" ]; then
  echo "sign.sh: cannot read the certificate $pfx" >&2
  exit 2
fi
signed="$file.signing"
rm -f "$signed"
set -- sign -pkcs12 "$pfx" -readpass /dev/stdin -h sha256 -n Vellamont -in "$file" -out "$signed"
[ -n "$timestamp" ] && set -- "$@" -ts "$timestamp"
if ! printf '%s' "$VELLAMONT_SIGN_PASSWORD" | osslsigncode "$@" >"$signed.log" 2>&1; then
  cat "$signed.log" >&2
  rm -f "$signed" "$signed.log"
  echo "sign.sh: signing $file failed" >&2
  exit 1
fi
rm -f "$signed.log"
mv -f "$signed" "$file"
