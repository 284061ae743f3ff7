#!/usr/bin/env bash
# Decoding speed of our MP3 decoder against mpg123 on the same files, in one
# run. The input is 600 s of music-like sound made with sox: plucked chords
# that change every 2.5 s over a sweeping tone and noise, with tremolo and a
# low-pass that moves from chord to chord. It is encoded by lame three ways
# (CBR 128 kbit/s, VBR -V2, MPEG-2 at 22.05 kHz) and each file is decoded to
# raw 32-bit float written to /dev/null by both decoders (best CPU time of N
# runs, the two interleaved).
# Usage: mp3_vs_mpg123.sh BIN_DIR [RUNS]   (the folder holding aurivo-tool)
# MP3_BENCH_DIR=DIR keeps the files there and reuses them on the next run.
set -euo pipefail
bin=${1:-build/bench/bin}
runs=${2:-5}
tool="$bin/aurivo-tool"
for p in sox lame mpg123; do command -v $p >/dev/null || { echo "mp3_vs_mpg123: $p missing, skipped"; exit 0; }; done
[ -x "$tool" ] || { echo "mp3_vs_mpg123: $tool missing"; exit 1; }
if [ -n "${MP3_BENCH_DIR:-}" ]; then
  work=$MP3_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# 240 chords of 2.5 s: roots walk through a cycle of fifths, the chord kind,
# the sweep and the low-pass cutoff change with each.
roots=(110 165 123 185 139 208 156 233 175 131 196 147)
make_files() {
  segments=()
  for i in $(seq 0 239); do
    r=${roots[$((i % 12))]}
    third=$(( i % 3 == 0 ? r * 6 / 5 : r * 5 / 4 ))
    fifth=$(( r * 3 / 2 ))
    cutoff=$(( 2500 + (i * 1370) % 12000 ))
    seg="$work/s$i.wav"
    sox -r 44100 -c 6 -n -b 16 -c 2 "$seg" synth 2.5 pluck $((r * 2)) pluck $((third * 2)) pluck $((fifth * 2)) \
      sine $r-$((r * 4)) square $((r / 2)) pinknoise \
      remix 1,2v0.7,4v0.4,5v0.15,6v0.2 2v0.7,3,4v0.4,5v0.15,6v0.2 tremolo $((3 + i % 5)) 25 lowpass $cutoff \
      gain -n -4 2>/dev/null
    segments+=("$seg")
  done
  sox "${segments[@]}" "$work/in.wav"
  rm -f "${segments[@]}"
  lame --quiet -b 128 "$work/in.wav" "$work/cbr128.mp3"
  lame --quiet -V2 "$work/in.wav" "$work/vbr2.mp3"
  lame --quiet --resample 22.05 -b 64 "$work/in.wav" "$work/mpeg2.mp3"
  rm -f "$work/in.wav"
}
[ -s "$work/mpeg2.mp3" ] || make_files

# CPU time (user + system) of one run of "$@", in milliseconds; CPU time
# rather than wall-clock, since this machine is shared.
cpu_ms() {
  local TIMEFORMAT='%3U %3S' line
  line=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
  awk -v l="$line" 'BEGIN { split(l, f, " "); printf "%d", (f[1] + f[2]) * 1000 }'
}
# Best of `runs`, the two decoders interleaved so that load hits both alike.
compare() {
  local name=$1 file=$2 ours="" theirs="" o t
  for _ in $(seq "$runs"); do
    o=$(cpu_ms "$tool" mp3-decode "$file" /dev/null)
    t=$(cpu_ms mpg123 -q -e f32 -s "$file")
    if [ -z "$ours" ] || [ "$o" -lt "$ours" ]; then ours=$o; fi
    if [ -z "$theirs" ] || [ "$t" -lt "$theirs" ]; then theirs=$t; fi
  done
  local ratio
  ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { printf "%.2f", a / b }')
  echo "mp3 decode 600 s $name: ours ${ours} ms, mpg123 ${theirs} ms CPU, speed ratio $ratio (target >= 1.00)"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
compare "CBR 128k stereo" "$work/cbr128.mp3"
compare "VBR -V2 stereo" "$work/vbr2.mp3"
compare "MPEG-2 22.05 kHz 64k stereo" "$work/mpeg2.mp3"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
