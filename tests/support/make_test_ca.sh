#!/usr/bin/env bash
# A throw-away certificate authority and server certificates for TLS tests,
# made with the openssl command in FOLDER:
#   ca.pem                    the authority (what SSL_CERT_FILE points at)
#   good.pem / good.key       localhost and 127.0.0.1, signed by the authority
#   wronghost.pem / .key      only wrong.example, signed by the authority
#   selfsigned.pem / .key     localhost and 127.0.0.1, signed by itself
#   expired.pem / .key        localhost and 127.0.0.1, signed, ended in 2020
# EC keys keep it fast. Usage: make_test_ca.sh FOLDER
set -euo pipefail
dir=${1:?usage: make_test_ca.sh FOLDER}
mkdir -p "$dir"
cd "$dir"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }

key ca.key
openssl req -x509 -new -key ca.key -sha256 -days 30 -subj "/CN=Aurivo Test Authority" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out ca.pem 2>/dev/null

# `openssl ca` is the one command of 3.0 that takes explicit validity dates.
mkdir -p db
: > db/index.txt
echo 1000 > db/serial
cat > ca.cnf <<'EOF'
[ca]
default_ca = test
[test]
dir = .
database = db/index.txt
serial = db/serial
new_certs_dir = db
certificate = ca.pem
private_key = ca.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
x509_extensions = leaf
[anything]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = ${ENV::AURIVO_TEST_SAN}
EOF

leaf() {  # name, subject alternative names, start, end
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  AURIVO_TEST_SAN=$2 openssl ca -batch -config ca.cnf -notext -startdate "$3" -enddate "$4" \
    -in "$1.csr" -out "$1.pem" 2>/dev/null
}

now=$(date -u +%Y%m%d%H%M%SZ -d '-1 day')
later=$(date -u +%Y%m%d%H%M%SZ -d '+30 days')
leaf good "DNS:localhost,IP:127.0.0.1" "$now" "$later"
leaf wronghost "DNS:wrong.example" "$now" "$later"
leaf expired "DNS:localhost,IP:127.0.0.1" 20200101000000Z 20200201000000Z

key selfsigned.key
openssl req -x509 -new -key selfsigned.key -sha256 -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -out selfsigned.pem 2>/dev/null
