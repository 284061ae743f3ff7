#!/usr/bin/env bash
# Seed corpus for fuzz_flac: small FLAC files made by the reference encoder
# in the coding variants the decoder handles. Usage: seeds-flac.sh OUTDIR
set -euo pipefail
out="${1:?usage: seeds-flac.sh OUTDIR}/fuzz_flac"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_seed() {  # name, sox format, sox effects, flac options
  local name=$1 format=$2 effects=$3 options=$4
  sox -V1 -n $format "$work/$name.wav" $effects
  flac -s -f --lax --no-padding $options "$work/$name.wav" -o "$out/$name.flac" 2>/dev/null
}

make_seed mono16 "-r 8000 -c 1 -b 16" "synth 0.05 sine 440" "-5 -b 192"
make_seed stereo16 "-r 44100 -c 2 -b 16" "synth 0.03 sine 300 sine 500" "-8 -b 256"
make_seed midside "-r 22050 -c 2 -b 16" "synth 0.05 sine 300 sine 300" "-2 -m -b 576"
make_seed stereo24 "-r 96000 -c 2 -b 24" "synth 0.01 noise" "-5 -b 512"
make_seed eight8 "-r 8000 -c 8 -b 8" "synth 0.03 sine 200" "-0 -b 128"
make_seed lpc32 "-r 48000 -c 1 -b 16" "synth 0.03 pinknoise" "-l 32 -q 15 -b 1000"
make_seed fixed "-r 16000 -c 1 -b 16" "synth 0.03 sine 1000" "-0 -b 100"
make_seed silence "-r 44100 -c 2 -b 16" "trim 0 0.02" "-5 -b 200"
make_seed wide32 "-r 48000 -c 2 -b 32" "synth 0.01 sine 100 noise" "-5 -b 160"
# An ID3v2 tag in front of the stream.
printf 'ID3\x04\x00\x00\x00\x00\x00\x05hello' | cat - "$out/mono16.flac" > "$out/id3.flac"

