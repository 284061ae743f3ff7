#!/usr/bin/env bash
# Time-stretch speed of our stretcher against Rubber Band (R2 engine, one
# thread) on the same file, in one run: tempo 50 % and 150 %. The input is
# 60 s of music-like sound at 22050 Hz stereo made with sox (synthesised
# at 44.1 kHz, sox's plucks need it, then resampled): plucked chords
# that change every 2.5 s over a sweeping tone, with noise bursts and
# tremolo, so both have onsets and steady tones to deal with. Ours is
# `aurivo-tool decode --speed` (the playback chain: WAV reader, stretcher,
# peak limiter, float WAV writer); theirs is `rubberband --no-threads -2`
# writing a WAV file too (best CPU time of N runs, the two interleaved).
# Usage: stretch_vs_rubberband.sh BIN_DIR [RUNS]   (the folder holding aurivo-tool)
# STRETCH_BENCH_DIR=DIR keeps the input there and reuses it on the next run.
set -euo pipefail
bin=${1:-build/bench/bin}
runs=${2:-5}
tool="$bin/aurivo-tool"
for p in sox rubberband; do command -v $p >/dev/null || { echo "stretch_vs_rubberband: $p missing, skipped"; exit 0; }; done
[ -x "$tool" ] || { echo "stretch_vs_rubberband: $tool missing"; exit 1; }
if [ -n "${STRETCH_BENCH_DIR:-}" ]; then
  work=$STRETCH_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# 24 chords of 2.5 s; roots walk through a cycle of fifths, each chord has
# a noise burst at its start (an onset) and its own tremolo and low-pass.
roots=(110 165 123 185 139 208 156 233 175 131 196 147)
make_input() {
  segments=()
  for i in $(seq 0 23); do
    r=${roots[$((i % 12))]}
    third=$(( i % 3 == 0 ? r * 6 / 5 : r * 5 / 4 ))
    fifth=$(( r * 3 / 2 ))
    cutoff=$(( 2500 + (i * 1370) % 7000 ))
    seg="$work/s$i.wav"
    burst="$work/b$i.wav"
    sox -r 44100 -c 6 -n -b 16 -c 2 "$seg" synth 2.5 pluck $((r * 2)) pluck $((third * 2)) pluck $((fifth * 2)) \
      sine $r-$((r * 4)) square $((r / 2)) pinknoise \
      remix 1,2v0.7,4v0.4,5v0.15,6v0.1 2v0.7,3,4v0.4,5v0.15,6v0.1 tremolo $((3 + i % 5)) 25 lowpass $cutoff \
      rate 22050 gain -n -6 2>/dev/null
    # A short decaying noise burst mixed over the chord's start.
    sox -r 22050 -n -b 16 -c 2 "$burst" synth 0.08 whitenoise fade q 0 0.08 0.07 pad 0 2.42 gain -n -8 2>/dev/null
    sox -m "$seg" "$burst" "$work/m$i.wav"
    segments+=("$work/m$i.wav")
    rm -f "$seg" "$burst"
  done
  sox "${segments[@]}" "$work/in.wav"
  rm -f "${segments[@]}"
}
[ -s "$work/in.wav" ] || make_input

# CPU time (user + system) of one run of "$@", in milliseconds; CPU time
# rather than wall-clock, since this machine is shared.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' line
  line=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%d", (f[1] + f[2]) * 1000 }'
}
# Best of `runs`, the two interleaved so that load hits both alike.
compare() {
  local speed=$1 tempo=$2 ours="" theirs="" o t
  for _ in $(seq "$runs"); do
    o=$(cpu_ms "$tool" decode --speed "$speed" "$work/in.wav" "$work/ours.wav")
    t=$(cpu_ms rubberband --no-threads -2 -q -T "$tempo" "$work/in.wav" "$work/theirs.wav")
    if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
    if [ -z "$theirs" ] || [ "$t" -lt "$theirs" ]; then theirs=$t; fi
  done
  local ratio
  ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
  echo "stretch 60 s 22.05 kHz stereo to ${speed} %: ours ${ours} ms, rubberband ${theirs} ms CPU, speed ratio $ratio (target >= 1.00)"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
compare 50 0.5
compare 150 1.5
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work/ours.wav" "$work/theirs.wav"
