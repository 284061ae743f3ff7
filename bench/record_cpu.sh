#!/usr/bin/env bash
# CPU cost of recording: CPU_SECONDS (default 60) of played noise recorded by
# the recorder (stereo 44.1 kHz WAV) and, in the same run, by parec from the
# same monitor. Reports CPU seconds per minute of audio for both.
# Usage: bench/record_cpu.sh [path to aurivo]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/private-pulse.sh"
program="${1:-$here/build/bin/aurivo}"
[ -d "$program" ] && program="$program/aurivo"  # `make bench` passes its bin folder
seconds="${CPU_SECONDS:-60}"
echo "load at start: $(uptime | sed 's/.*load average: //')"

start_private_pulse || exit 1
work=$(mktemp -d /tmp/aurivo-cpu.XXXXXX)
cleanup() {
  [ -n "${recorder:-}" ] && kill "$recorder" 2>/dev/null && wait "$recorder" 2>/dev/null
  [ -n "${parec_pid:-}" ] && kill "$parec_pid" 2>/dev/null
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT

# A runtime folder of its own: an aurivo already running on the machine
# would otherwise take this one's command line and let it exit.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
  "$program" --headless -start >"$work/log.txt" 2>&1 &
recorder=$!
parec -d speakers.monitor --file-format=wav "$work/parec.wav" &
parec_pid=$!
sleep 1
sox -n -r 44100 -c 2 -b 16 -t raw - synth "$seconds" whitenoise vol 0.3 2>/dev/null |
  pacat --format=s16le --rate=44100 --channels=2
sleep 1

# utime + stime in clock ticks, fields 14 and 15 of /proc/<pid>/stat.
cpu() { awk -v hz="$(getconf CLK_TCK)" '{print ($14 + $15) / hz}' "/proc/$1/stat"; }
ours=$(cpu "$recorder")
theirs=$(cpu "$parec_pid")
awk -v a="$ours" -v b="$theirs" -v s="$seconds" 'BEGIN {
  printf "aurivo: %.3f CPU s per minute of audio\nparec:  %.3f CPU s per minute of audio\nratio:  %.2f\n",
         a * 60 / s, b * 60 / s, (b > 0 ? a / b : 0) }'
echo "load at end: $(uptime | sed 's/.*load average: //')"
