#!/usr/bin/env bash
# Times our rate conversion against sox on 60 s of stereo float noise:
# the 63-tap source path against `sox rate -v`, the 15-tap sink path against
# `sox rate -l`. Both sides read and write raw float32, single-threaded;
# each figure is the best of three runs in milliseconds.
# Usage: rate_vs_sox.sh BIN_DIR
set -euo pipefail

bin_dir=${1:?usage: rate_vs_sox.sh BIN_DIR}
rate_file="$bin_dir/rate_file"
if [ ! -x "$rate_file" ] || ! command -v sox >/dev/null; then
  echo "rate_vs_sox: needs $rate_file and sox" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for rate in 44100 48000; do
  sox -V1 -n -r "$rate" -c 2 -e floating-point -b 32 -t f32 "$work/in$rate.f32" synth 60 whitenoise vol 0.5
done

best_ms() {  # best_ms COMMAND...: fastest of three runs
  local best="" start end ms
  for _ in 1 2 3; do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed"; return; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

ours() {  # ours MODE IN OUT
  "$rate_file" "$1" "$2" "$3" 2 <"$work/in$2.f32"
}

theirs() {  # theirs QUALITY IN OUT
  sox --single-threaded -V1 -t f32 -r "$2" -c 2 "$work/in$2.f32" -t f32 - rate "$1" "$3"
}

printf '%-24s %10s %10s %8s\n' "conversion (60 s stereo)" "ours ms" "sox ms" "ratio"
status=0
for pair in "48000 44100" "44100 48000" "44100 22050" "44100 8000"; do
  set -- $pair
  for variant in "source -v 63-tap/-v" "sink -l 15-tap/-l"; do
    set -- $pair $variant
    ours_ms=$(best_ms ours "$3" "$1" "$2")
    sox_ms=$(best_ms theirs "$4" "$1" "$2")
    if [ "$ours_ms" = failed ] || [ "$sox_ms" = failed ]; then
      printf '%-24s %10s %10s %8s\n' "$1->$2 $5" "$ours_ms" "$sox_ms" "-"
      status=1
      continue
    fi
    ratio=$(awk -v a="$ours_ms" -v b="$sox_ms" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-24s %10s %10s %8s\n' "$1->$2 $5" "$ours_ms" "$sox_ms" "$ratio"
  done
done
exit $status
