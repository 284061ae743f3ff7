#!/usr/bin/env bash
# Seeds for fuzz_mp3: small LAME encodes (every MPEG version, CBR/VBR, mono,
# stereo, CRC, with and without tags), made fresh from sox signals.
# Usage: seeds-mp3.sh OUTDIR   (writes OUTDIR/fuzz_mp3/*.mp3)
set -euo pipefail
out="$1/fuzz_mp3"
mkdir -p "$out"
for p in sox lame; do command -v $p >/dev/null || { echo "seeds-mp3: $p missing, no seeds"; exit 0; }; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
i=0
for rate in 44100 22050 8000; do
  sox -n -r $rate -c 2 -b 16 "$work/s.wav" synth 0.3 sine 440 pinknoise gain -6 2>/dev/null
  for opts in "-b 32" "-V 4" "-m m -b 24" "-b 64 -p -t" "--abr 40 --tt x --add-id3v2" "-b 32 --id3v1-only --tt y"; do
    lame --quiet $opts "$work/s.wav" "$out/seed$i.mp3" 2>/dev/null || true
    i=$((i + 1))
  done
done
