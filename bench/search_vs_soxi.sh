#!/usr/bin/env bash
# The recordings search over 1,000 recordings of about 3 minutes each (500
# WAV, 44.1 kHz stereo 16-bit, and 500 MP3, CBR 128 kbit/s, whose length
# needs a scan of every frame), against `soxi -D` over the same files in the
# same run. The files are read once beforehand so that they sit in the page
# cache. The WAV files are silent and sparse (their length is in the header,
# which is all that either reader looks at), so they cost no disk space; the
# MP3 files are copies of ten different lame encodings made without the
# Xing/Info frame (lame -t), so their length takes a scan of every frame.
# Then the search after a filter change with the lengths cached (no file
# opened again), which the window runs on every change of a filter.
# Usage: search_vs_soxi.sh BIN_DIR [RUNS]   (the folder holding aurivo-tool and search_timing)
# SEARCH_BENCH_DIR=DIR keeps the files there and reuses them on the next run.
set -euo pipefail
bin=${1:-build/bench/bin}
runs=${2:-5}
tool="$bin/aurivo-tool"
timing="$bin/search_timing"
for p in sox soxi lame; do command -v $p >/dev/null || { echo "search_vs_soxi: $p missing, skipped"; exit 0; }; done
[ -x "$tool" ] && [ -x "$timing" ] || { echo "search_vs_soxi: $tool or $timing missing"; exit 1; }
if [ -n "${SEARCH_BENCH_DIR:-}" ]; then
  work=$SEARCH_BENCH_DIR
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
rec="$work/recordings"

make_files() {
  rm -rf "$rec"
  mkdir -p "$rec" "$work/src"
  sox -n -r 44100 -c 2 -b 16 "$work/src/silence.wav" trim 0 180
  for i in $(seq 0 499); do
    cp --sparse=always "$work/src/silence.wav" "$rec/rec $i.wav"
  done
  for k in $(seq 0 9); do
    sox -n -r 44100 -c 2 -b 16 "$work/src/tone$k.wav" synth $((175 + k)) sine $((220 + 30 * k)) sine $((330 + 20 * k)) \
      remix 1,2v0.5 1v0.5,2 gain -6 2>/dev/null
    lame --quiet -t -b 128 "$work/src/tone$k.wav" "$work/src/tone$k.mp3"
    rm -f "$work/src/tone$k.wav"
  done
  for i in $(seq 0 499); do
    cp "$work/src/tone$((i % 10)).mp3" "$rec/rec $i.mp3"
  done
  touch "$work/made-2"
}
[ -e "$work/made-2" ] && [ "$(ls "$rec" 2>/dev/null | wc -l)" = 1000 ] || make_files
cat "$rec"/*.mp3 > /dev/null
for f in "$rec"/*.wav; do head -c 4096 "$f" > /dev/null; done

# Wall-clock milliseconds of one run of "$@" (the search runs while the user waits).
wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" > /dev/null 2>&1
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}
best() { printf '%s\n' "$@" | sort -n | head -1; }

ours=() theirs=()
for r in $(seq 1 "$runs"); do
  ours+=("$(wall_ms "$tool" search "$rec")")
  theirs+=("$(wall_ms soxi -D "$rec"/*.wav "$rec"/*.mp3)")
done
rows=$("$tool" search "$rec" | tail -1)
echo "search_vs_soxi: 1000 recordings (500 WAV, 500 MP3 of about 3 min), best of $runs wall-clock runs"
echo "  aurivo-tool search: $(best "${ours[@]}") ms  ($rows)"
echo "  soxi -D:            $(best "${theirs[@]}") ms"
"$timing" "$rec" 50 | sed 's/^/  in-process /'
