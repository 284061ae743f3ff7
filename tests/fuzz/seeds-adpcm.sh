#!/usr/bin/env bash
# Seeds for fuzz_adpcm: IMA ADPCM, MS ADPCM, A-law and u-law WAV files made
# by sox from generated tones and noise, mono and stereo, plus cut-off and
# provisional-size variants.
# Usage: seeds-adpcm.sh OUTDIR  (writes OUTDIR/fuzz_adpcm/)
set -euo pipefail
out="${1:?usage: seeds-adpcm.sh OUTDIR}/fuzz_adpcm"
mkdir -p "$out"
command -v sox >/dev/null || exit 0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for channels in 1 2; do
  for encoding in ima-adpcm ms-adpcm a-law u-law; do
    name="$encoding-$channels"
    sox -V1 -n -r 8000 -c "$channels" -e "$encoding" "$out/$name.wav" synth 0.15 sine 300:2500 vol 0.6
    sox -V1 -n -r 11025 -c "$channels" -e "$encoding" "$work/noise.wav" synth 0.1 whitenoise vol 0.9
    cp "$work/noise.wav" "$out/$name-noise.wav"
    # Cut inside a block, and a data size marking a file still being written.
    head -c 700 "$work/noise.wav" > "$out/$name-cut.wav"
    python3 - "$work/noise.wav" "$out/$name-open.wav" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'data')
if at >= 0:
    data[at + 4:at + 8] = (0xFFFFFFD9).to_bytes(4, 'little')
open(sys.argv[2], 'wb').write(data)
PY
  done
done
