#!/usr/bin/env bash
# Seed corpus for fuzz_aiff: short AIFF and AIFC files written by sox, and
# AIFC variants with other compression types patched in.
# Usage: seeds-aiff.sh OUTDIR
set -euo pipefail
out="${1:?usage: seeds-aiff.sh OUTDIR}/fuzz_aiff"
mkdir -p "$out"

sox -V1 -n -r 8000 -c 1 -b 8 -t aiff "$out/mono8.aiff" synth 0.01 sine 440
sox -V1 -n -r 44100 -c 2 -b 16 -t aiff "$out/stereo16.aiff" synth 0.005 sine 440
sox -V1 -n -r 96000 -c 2 -b 24 -t aifc "$out/stereo24.aifc" synth 0.002 noise
sox -V1 -n -r 48000 -c 1 -b 32 -t aiff "$out/mono32.aiff" synth 0.005 sine 100
sox -V1 -n -r 22050 -c 2 -e floating-point -b 32 -t aifc "$out/float32.aifc" synth 0.005 sine 300
sox -V1 -n -r 11025 -c 1 -e floating-point -b 64 -t aifc "$out/float64.aifc" synth 0.005 sine 300
# 8-bit AIFC with its compression type replaced (the type sits at byte 50).
sox -V1 -n -r 8000 -c 1 -b 8 -t aifc "$out/none8.aifc" synth 0.01 sine 440
for type in sowt alaw ulaw ima4; do
  cp "$out/none8.aifc" "$out/$type.aifc"
  printf '%s' "$type" | dd of="$out/$type.aifc" bs=1 seek=50 conv=notrunc status=none
done
