#!/usr/bin/env bash
# Upload of a recording to the local Dropbox fake (tests/support/cloud_fakes.py,
# HTTPS with a test certificate authority made here): `aurivo-tool cloud
# upload dropbox`, which goes through an upload session in 150 MiB chunks,
# against curl sending the same bytes to the same fake through the same
# session calls (the file split beforehand, outside the timing). Wall-clock best of 3, interleaved; the fake's stored file is
# checked after each run. ratio = our throughput / curl's (higher is better).
# Usage: cloud_vs_curl.sh BIN_DIR [MEGABYTES]
set -euo pipefail

bin_dir=${1:?usage: cloud_vs_curl.sh BIN_DIR [MEGABYTES]}
megabytes=${2:-200}
tool="$bin_dir/aurivo-tool"
here=$(cd "$(dirname "$0")/.." && pwd)
for program in curl openssl python3 bc; do
  command -v "$program" >/dev/null || { echo "cloud_vs_curl: needs $program" >&2; exit 1; }
done
[ -x "$tool" ] || { echo "cloud_vs_curl: needs $tool" >&2; exit 1; }

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$here/tests/support/make_test_ca.sh" "$work/ca" >/dev/null
mkdir -p "$work/fake"
mkfifo "$work/fake/input"
python3 "$here/tests/support/cloud_fakes.py" "$work/fake" "$work/ca/good.pem" "$work/ca/good.key" \
  <"$work/fake/input" >/dev/null 2>&1 &
pid=$!
exec {holder}>"$work/fake/input"
for _ in $(seq 500); do [ -s "$work/fake/port" ] && break; sleep 0.01; done
base="https://127.0.0.1:$(cat "$work/fake/port")"
export SSL_CERT_FILE="$work/ca/ca.pem" XDG_CONFIG_HOME="$work/config"
"$tool" settings set Cloud DropboxContentHost "$base" >/dev/null
"$tool" settings set-protected DropboxV2 Token good-bench >/dev/null

bytes=$((megabytes * 1000 * 1000))
head -c "$bytes" /dev/urandom >"$work/take.wav"
sum=$(sha256sum <"$work/take.wav" | cut -d' ' -f1)
stored="$work/fake/store/dropbox/Music/take.wav"

time_of() {
  local start end
  start=$(date +%s.%N)
  "$@" >"$work/answer" 2>"$work/errors" || { cat "$work/errors" >&2; return 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
check() {  # who
  [ "$(sha256sum <"$stored" | cut -d' ' -f1)" = "$sum" ] || { echo "cloud_vs_curl: $1's upload differs" >&2; exit 1; }
  rm -f "$stored"
}
best() { printf '%s\n' "$@" | sort -g | head -1; }

chunk=157286400
head -c "$chunk" "$work/take.wav" >"$work/part1"
tail -c +$((chunk + 1)) "$work/take.wav" >"$work/part2"
curl_post() {  # path, argument, file
  curl -sS --fail --cacert "$SSL_CERT_FILE" -H 'Expect:' -H 'Authorization: Bearer good-bench' \
    -H 'Content-Type: application/octet-stream' -H "Dropbox-API-Arg: $2" -T "$3" -X POST "$base$1"
}
curl_session() {
  local session
  session=$(curl_post /2/files/upload_session/start '{"close":false}' "$work/part1" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["session_id"])')
  curl_post /2/files/upload_session/finish "{\"cursor\":{\"session_id\":\"$session\",\"offset\":$chunk},\
\"commit\":{\"path\":\"/Music/take.wav\",\"mode\":\"add\",\"autorename\":false,\"mute\":false}}" "$work/part2"
}

ours=() theirs=()
for _ in 1 2 3; do
  ours+=("$(time_of "$tool" cloud upload dropbox "$work/take.wav" --folder /Music)")
  check ours
  theirs+=("$(time_of curl_session)")
  check curl
done
b_ours=$(best "${ours[@]}")
b_curl=$(best "${theirs[@]}")
echo "== Dropbox upload to the local fake, $megabytes MB, best of 3 (load: $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-28s ours %7.1f MB/s   curl %7.1f MB/s   ratio %.2f\n' "session in 150 MiB chunks" \
  "$(echo "$megabytes / $b_ours" | bc -l)" "$(echo "$megabytes / $b_curl" | bc -l)" "$(echo "$b_curl / $b_ours" | bc -l)"
