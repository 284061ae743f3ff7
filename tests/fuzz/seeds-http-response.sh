#!/usr/bin/env bash
# Seeds for fuzz_http_response: whole responses, plain, chunked, redirecting
# and malformed. Usage: seeds-http-response.sh OUTDIR
set -euo pipefail
out="${1:?usage: seeds-http-response.sh OUTDIR}/fuzz_http_response"
mkdir -p "$out"
printf 'HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello' >"$out/plain"
printf 'HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n1a;x=y\r\n0\r\n\r\n' >"$out/chunked"
printf 'HTTP/1.0 302 Found\r\nLocation:   ../a/b?c=1\r\n\r\nhttps://h.example:8443/p?q\r\n' >"$out/redirect"
printf 'HTTP/1.1 404 Not Found\nContent-Length: 99999999999999999999\n\n2540BE400\n' >"$out/huge"
printf 'HTTP/2 200\r\n\r\n' >"$out/bad_version"
