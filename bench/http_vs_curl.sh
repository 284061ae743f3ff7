#!/usr/bin/env bash
# Our HTTP client (aurivo-tool http) against curl in one run, both talking to
# the same loopback python servers of the tests: an HTTPS PUT of a 200 MB
# file (a test certificate authority made here) and a plain HTTP GET of
# 200 MB into a file. Wall-clock best of 3, the two programs interleaved;
# ratio = our throughput / curl's (higher is better).
# Usage: http_vs_curl.sh BIN_DIR [MEGABYTES]
set -euo pipefail

bin_dir=${1:?usage: http_vs_curl.sh BIN_DIR [MEGABYTES]}
megabytes=${2:-200}
tool="$bin_dir/aurivo-tool"
here=$(cd "$(dirname "$0")/.." && pwd)
for program in curl openssl python3; do
  command -v "$program" >/dev/null || { echo "http_vs_curl: needs $program" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "http_vs_curl: needs $tool" >&2; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/tests/support/make_test_ca.sh" "$work/ca" >/dev/null
# A server lives while its standard input stays open: a fifo held by us.
start_server() {  # folder, extra arguments; sets `port`
  mkdir -p "$1"
  mkfifo "$1/input"
  python3 "$here/tests/support/http_fakes.py" server "$1" "${@:2}" <"$1/input" >/dev/null 2>&1 &
  pids+=($!)
  exec {holder}>"$1/input"
  for _ in $(seq 500); do [ -s "$1/port" ] && break; sleep 0.01; done
  port=$(cat "$1/port")
}
start_server "$work/secure" --tls "$work/ca/good.pem" "$work/ca/good.key"
secure_port=$port
start_server "$work/plain"
plain_port=$port
export SSL_CERT_FILE="$work/ca/ca.pem"

bytes=$((megabytes * 1000 * 1000))
head -c "$bytes" /dev/urandom >"$work/body.bin"

# Seconds for one run of the command, its output checked by `check`.
time_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/answer" 2>"$work/errors" || { cat "$work/errors" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

put_url="https://localhost:$secure_port/sink?fast"
get_url="http://127.0.0.1:$plain_port/bytes/$bytes"
ours_put=() curl_put=() ours_get=() curl_get=()
for _ in 1 2 3; do
  ours_put+=("$(time_of "$tool" http put "$put_url" "$work/body.bin")")
  grep -q "^$bytes " "$work/answer" || { echo "http_vs_curl: our upload came short" >&2; exit 1; }
  curl_put+=("$(time_of curl -sS --fail --cacert "$SSL_CERT_FILE" -H 'Expect:' -T "$work/body.bin" "$put_url")")
  grep -q "^$bytes " "$work/answer" || { echo "http_vs_curl: curl's upload came short" >&2; exit 1; }
  ours_get+=("$(time_of "$tool" http get "$get_url" -o "$work/got.bin")")
  [ "$(stat -c %s "$work/got.bin")" = "$bytes" ] || { echo "http_vs_curl: our download came short" >&2; exit 1; }
  curl_get+=("$(time_of curl -sS --fail -o "$work/got.bin" "$get_url")")
  [ "$(stat -c %s "$work/got.bin")" = "$bytes" ] || { echo "http_vs_curl: curl's download came short" >&2; exit 1; }
done

report() {  # name, our best, curl's best
  local mb_ours mb_curl
  mb_ours=$(echo "$megabytes / $2" | bc -l)
  mb_curl=$(echo "$megabytes / $3" | bc -l)
  printf '%-28s ours %7.1f MB/s   curl %7.1f MB/s   ratio %.2f\n' "$1" "$mb_ours" "$mb_curl" \
    "$(echo "$3 / $2" | bc -l)"
}
echo "== HTTP client vs curl, $megabytes MB, best of 3 (load: $(cut -d' ' -f1-3 /proc/loadavg))"
report "HTTPS PUT to loopback" "$(best "${ours_put[@]}")" "$(best "${curl_put[@]}")"
report "HTTP GET download" "$(best "${ours_get[@]}")" "$(best "${curl_get[@]}")"
