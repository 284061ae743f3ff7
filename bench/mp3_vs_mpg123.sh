#!/usr/bin/env bash
# Decoding speed of our MP3 decoder against mpg123 on the same file, in one
# run: a 120 s CBR 128 kbit/s stereo LAME encode of tones and noise, decoded
# to raw 32-bit float written to /dev/null by both (best CPU time of 7 runs).
# Usage: mp3_vs_mpg123.sh BIN_DIR   (the folder holding aurivo-tool)
set -euo pipefail
bin=${1:-build/bench/bin}
tool="$bin/aurivo-tool"
for p in sox lame mpg123; do command -v $p >/dev/null || { echo "mp3_vs_mpg123: $p missing, skipped"; exit 0; }; done
[ -x "$tool" ] || { echo "mp3_vs_mpg123: $tool missing"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -c 2 -b 16 "$work/in.wav" synth 120 sine 200-4000 pinknoise gain -10 2>/dev/null
lame --quiet -b 128 "$work/in.wav" "$work/in.mp3"

# CPU time (user + system) of one run of "$@", in milliseconds; CPU time
# rather than wall-clock, since this machine is shared.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' line
  line=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%d", (f[1] + f[2]) * 1000 }'
}
# Best of 7, the two decoders interleaved so that load hits both alike.
ours=""; theirs=""
for _ in 1 2 3 4 5 6 7; do
  o=$(cpu_ms "$tool" mp3-decode "$work/in.mp3" /dev/null)
  t=$(cpu_ms mpg123 -q -e f32 -s "$work/in.mp3")
  if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
  if [ -z "$theirs" ] || [ "$t" -lt "$theirs" ]; then theirs=$t; fi
done
ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
echo "mp3 decode 120 s CBR 128k stereo: ours ${ours} ms, mpg123 ${theirs} ms CPU, speed ratio $ratio (target >= 0.70)"
