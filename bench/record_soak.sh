#!/usr/bin/env bash
# Soak of the recorder: records SOAK_SECONDS (default 600) of played noise
# through a private sound server and reports the recorder's peak RSS (VmHWM)
# after 1 minute and at the end, and the files made: one continuous play
# must give one file. SOAK_LOAD=N runs N busy loops meanwhile (a loaded
# machine); the load average is printed at the start and the end. Not part
# of `make test`.
# Usage: bench/record_soak.sh [path to aurivo]   (default build/release/bin or build/bin)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/private-pulse.sh"
program="${1:-$here/build/bin/aurivo}"
[ -d "$program" ] && program="$program/aurivo"  # `make bench` passes its bin folder
if [ -d "${1:-}" ] && [ -z "${AURIVO_SOAK:-}" ]; then
  echo "record_soak.sh: skipped under make bench (10 minutes); run it directly or set AURIVO_SOAK=1"
  exit 0
fi
seconds="${SOAK_SECONDS:-600}"
load="${SOAK_LOAD:-0}"

start_private_pulse || exit 1
work=$(mktemp -d /tmp/aurivo-soak.XXXXXX)
busy=()
cleanup() {
  [ -n "${player:-}" ] && kill "$player" 2>/dev/null
  [ -n "${recorder:-}" ] && kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 1 "$load"); do
  (while :; do :; done) &
  busy+=($!)
done
echo "load at start ($load busy loops): $(uptime | sed 's/.*load average: //')"
# A runtime folder of its own: an aurivo already running on the machine
# would otherwise take this one's command line and let it exit.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  "$program" --headless -start >"$work/log.txt" 2>&1 &
recorder=$!
sleep 1
sox -n -r 44100 -c 2 -b 16 -t raw - synth "$seconds" whitenoise vol 0.3 2>/dev/null |
  pacat --format=s16le --rate=44100 --channels=2 &
player=$!

hwm() { awk '/VmHWM/ {print $2 " kB"}' "/proc/$recorder/status"; }
sleep 60
echo "peak RSS after 1 minute:  $(hwm)"
sleep $((seconds > 60 ? seconds - 60 : 0))
echo "peak RSS after $((seconds / 60)) minutes: $(hwm)"
echo "load at end: $(uptime | sed 's/.*load average: //')"
wait "$player"; player=
sleep 1
kill -TERM "$recorder"; wait "$recorder"; recorder=
ls -l "$work/data/Orvel Software/Aurivo/Recordings" | tail -n +2
files=$(find "$work/data/Orvel Software/Aurivo/Recordings" -name '*.wav' | wc -l)
echo "files: $files (one continuous play: 1)"
