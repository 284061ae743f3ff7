#!/usr/bin/env bash
# CPU cost of playing: a PLAY_SECONDS (default 60) stereo 44.1 kHz 16-bit WAV
# played to its end by `aurivo-tool play` (the program's player at speed 100)
# and by paplay, alternately, PLAY_RUNS times each (default 3) in the same run
# on a private sound server. Reports the CPU seconds (user + system) of each
# play, the median of each tool and their ratio (ours ÷ paplay's).
# Usage: bench/play_vs_paplay.sh [path to aurivo-tool or its folder]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/tools/private-pulse.sh"
tool="${1:-$here/build/bench/bin/aurivo-tool}"
[ -d "$tool" ] && tool="$tool/aurivo-tool"  # `make bench` passes its bin folder
seconds="${PLAY_SECONDS:-60}"
runs="${PLAY_RUNS:-3}"
echo "load at start: $(uptime | sed 's/.*load average: //')"

start_private_pulse || exit 1
work=$(mktemp -d /tmp/aurivo-play.XXXXXX)
cleanup() {
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT

# Music-like sound: chords over a sweeping tone and noise.
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth "$seconds" pluck C3 pluck E3 pluck G3 sine 200-2000 \
  brownnoise remix 1,2,3 4,5 vol 0.25 2>/dev/null ||
  sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth "$seconds" whitenoise vol 0.3

# CPU seconds (user + system) of one command, from bash's own accounting.
cpu_of() {
  local TIMEFORMAT='%U %S'
  { time "$@" >/dev/null 2>"$work/err.txt"; } 2>&1 | awk '{printf "%.3f\n", $1 + $2}'
}
median() { sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

: >"$work/ours"; : >"$work/theirs"
for i in $(seq 1 "$runs"); do
  o=$(cpu_of "$tool" play "$work/in.wav")
  t=$(cpu_of paplay "$work/in.wav")
  echo "run $i: aurivo-tool play $o s, paplay $t s"
  echo "$o" >>"$work/ours"; echo "$t" >>"$work/theirs"
done
ours=$(median <"$work/ours")
theirs=$(median <"$work/theirs")
awk -v a="$ours" -v b="$theirs" -v s="$seconds" 'BEGIN {
  printf "median CPU for %d s of sound: aurivo-tool play %.3f s, paplay %.3f s, ratio %.2f (target <= 1.5)\n",
         s, a, b, (b > 0 ? a / b : 0) }'
echo "load at end: $(uptime | sed 's/.*load average: //')"
