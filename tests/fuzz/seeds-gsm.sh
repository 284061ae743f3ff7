#!/usr/bin/env bash
# Seeds for fuzz_gsm: raw .gsm files and tag-49 WAV data made by sox (and
# toast when present) from generated tones and noise, plus a few edge sizes.
# Usage: seeds-gsm.sh OUTDIR  (writes OUTDIR/fuzz_gsm/)
set -euo pipefail
out="${1:?usage: seeds-gsm.sh OUTDIR}/fuzz_gsm"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

if command -v sox >/dev/null; then
  sox -n -r 8000 -c 1 -b 16 "$work/tone.wav" synth 0.4 sine 300:2500 vol 0.6
  sox -n -r 8000 -c 1 -b 16 "$work/noise.wav" synth 0.3 whitenoise vol 0.5
  for name in tone noise; do
    sox "$work/$name.wav" "$out/$name.gsm"
    sox "$work/$name.wav" -e gsm-full-rate "$work/$name-49.wav"
    # The WAV data chunk alone: everything after the "data" tag and its size.
    at=$(grep -abo data "$work/$name-49.wav" | head -1 | cut -d: -f1)
    tail -c +$((at + 9)) "$work/$name-49.wav" > "$out/$name-49.data"
  done
  if command -v toast >/dev/null; then
    sox "$work/tone.wav" -t raw -e signed -b 16 "$work/tone.l"
    toast -l -c "$work/tone.l" > "$out/tone-toast.gsm"
  fi
fi
# Edge sizes: empty, one byte short of a frame, one frame, one block.
: > "$out/empty"
head -c 32 /dev/zero > "$out/short"
printf '\xd0' > "$out/one-frame"; head -c 32 /dev/zero >> "$out/one-frame"
head -c 65 /dev/zero | tr '\0' '\377' > "$out/ones-block"
