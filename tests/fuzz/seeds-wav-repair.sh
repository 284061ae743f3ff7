#!/usr/bin/env bash
# Seeds of fuzz_wav_repair: the WAV reader's seeds (among them a file with
# the provisional size of a recording still being written), and crashed
# recordings of the codec layouts with a fact chunk.
set -euo pipefail
out=${1:?usage: seeds-wav-repair.sh OUTDIR}
dir="$out/fuzz_wav_repair"
mkdir -p "$dir"
[ -d "$out/fuzz_wav" ] && cp "$out/fuzz_wav/"* "$dir/" 2>/dev/null || true
python3 - "$dir" <<'PY'
import struct, sys, os
out = sys.argv[1]

def chunk(cid, body, size=None):
    b = cid + struct.pack('<I', len(body) if size is None else size) + body
    return b + (b'\0' if len(body) % 2 else b'')

def riff(*chunks, size=0xFFFFFFFF):
    return b'RIFF' + struct.pack('<I', size) + b'WAVE' + b''.join(chunks)

def fmt(tag, ch, rate, align, bits, extra):
    return struct.pack('<HHIIHHH', tag, ch, rate, rate * align, align, bits, len(extra)) + extra

seeds = {
    'crashed_pcm16': riff(chunk(b'fmt ', fmt(1, 2, 44100, 4, 16, b'')), chunk(b'data', bytes(4001), 0xFFFFFFD9)),
    'crashed_gsm_fact': riff(chunk(b'fmt ', fmt(49, 1, 8000, 65, 0, struct.pack('<H', 320))),
                             chunk(b'fact', bytes(4)), chunk(b'data', bytes(65 * 3 + 20), 0xFFFFFFD7)),
    'crashed_ima_fact': riff(chunk(b'fmt ', fmt(0x11, 1, 8000, 256, 4, struct.pack('<H', 505))),
                             chunk(b'fact', bytes(4)), chunk(b'data', bytes(256 * 2 + 7), 0xFFFFFFD7)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name + '.wav'), 'wb') as f:
        f.write(data)
PY
