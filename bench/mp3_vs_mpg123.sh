#!/usr/bin/env bash
# Decoding speed of our MP3 decoder against mpg123 on the same file, in one
# run: a 120 s CBR 128 kbit/s stereo LAME encode of tones and noise, decoded
# to raw 32-bit float written to /dev/null by both (best of 5 wall-clock runs).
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

best() {  # best wall-clock seconds of 5 runs of "$@"
  local best_ns=""
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    local ns=$((end - start))
    if [ -z "$best_ns" ] || [ "$ns" -lt "$best_ns" ]; then best_ns=$ns; fi
  done
  echo "$best_ns"
}
ours=$(best "$tool" mp3-decode "$work/in.mp3" /dev/null)
theirs=$(best mpg123 -q -e f32 -s "$work/in.mp3")
ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
printf 'mp3 decode 120 s CBR 128k stereo: ours %.1f ms, mpg123 %.1f ms, speed ratio %s (target >= 0.70)\n' \
  "$(awk -v n="$ours" 'BEGIN { print n / 1e6 }')" "$(awk -v n="$theirs" 'BEGIN { print n / 1e6 }')" "$ratio"
