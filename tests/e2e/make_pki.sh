#!/usr/bin/env bash
# Makes, at build time, the test CA that the test build of tapewatch carries among
# its compiled-in roots, and a server certificate it issues for 127.0.0.1 and
# localhost: OUT/ca.pem, OUT/server.pem, OUT/server.key and OUT/roots.pem (the
# shipped roots plus the test CA).
set -euo pipefail
out="$1"
shipped_roots="$2"
mkdir -p "$out"
cd "$out"
config=openssl.cnf
printf '[req]\ndistinguished_name = dn\n[dn]\n' >"$config"
export OPENSSL_CONF="$PWD/$config"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key \
  -out ca.pem -subj "/CN=tapewatch e2e test CA" -days 30 \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key \
  -out server.csr -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 30 \
  -extfile server.ext -out server.pem 2>/dev/null
cat "$shipped_roots" ca.pem >roots.pem
