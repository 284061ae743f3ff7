#!/usr/bin/env bash
# Writes the seed corpora of the fuzz targets: OUTDIR/fuzz_<name>/, one
# function per target. Seeds are generated here, so no binary files live in
# the repository.
set -euo pipefail
out=${1:?usage: make-seeds.sh OUTDIR}

seeds_registry() {
  local dir="$out/fuzz_registry"
  mkdir -p "$dir"
  printf '; Orvel Software registry\n\n[Software\\Orvel Software\\Aurivo\\Settings]\n"RecordingFormat"="1"\n"RecordingsFolder"="/home/u/녹음"\n' >"$dir/settings.txt"
  printf '[Software\\Orvel Software\\Aurivo\\Email]\n"_SMTPPassword"=hex:6c,a9,2e,d8\n"ReplyToEmail"="a@b.c"\n' >"$dir/binary.txt"
  printf '\xef\xbb\xbf# hand edited\r\n  [A\\B]  \r\n"x" = "q\\"\\\\\\n\\r\\t\\x01"\r\n[a\\b]\r\n"X"=hex:\r\n' >"$dir/edited.txt"
  printf '[A]\n"v"="unterminated\n' >"$dir/corrupt.txt"
}


seeds_wav() {
  mkdir -p "$out/fuzz_wav"
  python3 - "$out/fuzz_wav" <<'PY'
import struct, sys, os
out = sys.argv[1]

def chunk(cid, body, size=None):
    b = cid + struct.pack('<I', len(body) if size is None else size) + body
    return b + (b'\0' if len(body) % 2 else b'')

def fmt(tag, ch, rate, bits, extra=b'', extra_field=True):
    align = ch * ((bits + 7) // 8)
    b = struct.pack('<HHIIHH', tag, ch, rate, rate * align, align, bits)
    return b + (struct.pack('<H', len(extra)) + extra if extra_field else b'')

def riff(*chunks):
    body = b''.join(chunks)
    return b'RIFF' + struct.pack('<I', len(body) + 4) + b'WAVE' + body

def extensible(valid, mask, sub):
    return struct.pack('<HIH', valid, mask, sub) + bytes.fromhex('000000001000800000aa00389b71')

ramp16 = b''.join(struct.pack('<h', (i * 1234) % 65536 - 32768) for i in range(64))
seeds = {
    'pcm16_stereo': riff(chunk(b'fmt ', fmt(1, 2, 44100, 16)), chunk(b'data', ramp16)),
    'pcm16_bare_fmt': riff(chunk(b'fmt ', fmt(1, 1, 8000, 16, extra_field=False)), chunk(b'data', ramp16)),
    'u8_mono_odd': riff(chunk(b'fmt ', fmt(1, 1, 8000, 8)), chunk(b'data', bytes(range(0, 255, 8)) + b'\x80')),
    'pcm24_extensible': riff(chunk(b'fmt ', fmt(0xFFFE, 2, 48000, 24, extensible(24, 3, 1))), chunk(b'data', bytes(60))),
    'pcm32': riff(chunk(b'fmt ', fmt(1, 1, 22050, 32)), chunk(b'data', ramp16)),
    'float32': riff(chunk(b'fmt ', fmt(3, 2, 44100, 32)), chunk(b'data', struct.pack('<8f', 0, .5, -.5, 1, -1, .25, 2, -3))),
    'float64': riff(chunk(b'fmt ', fmt(3, 1, 8000, 64)), chunk(b'data', struct.pack('<4d', 0, .5, -1, 1e-9))),
    'alaw': riff(chunk(b'fmt ', fmt(6, 1, 8000, 8)), chunk(b'data', bytes(range(0, 256, 3)))),
    'mulaw_extensible': riff(chunk(b'fmt ', fmt(0xFFFE, 1, 8000, 8, extensible(8, 4, 7))), chunk(b'data', bytes(range(256)))),
    'foreign_leading_chunk': chunk(b'JUNK', bytes(10)) + riff(chunk(b'fmt ', fmt(1, 1, 8000, 16)), chunk(b'data', ramp16)),
    'odd_chunks_between': riff(chunk(b'fmt ', fmt(1, 2, 44100, 16)), chunk(b'LIST', b'abc'), chunk(b'junk', b'12345'),
                               chunk(b'data', ramp16)),
    'provisional_size': riff(chunk(b'fmt ', fmt(1, 2, 44100, 16)), chunk(b'data', ramp16, 0xFFFFFFD9)),
    'size_beyond_file': riff(chunk(b'fmt ', fmt(1, 2, 44100, 16)), chunk(b'data', ramp16, 100000)),
    'gsm': riff(chunk(b'fmt ', fmt(49, 1, 8000, 0, struct.pack('<H', 320))), chunk(b'data', bytes(65))),
    'mp3_in_wav': riff(chunk(b'fmt ', fmt(85, 2, 44100, 0, bytes(12))), chunk(b'data', bytes(32))),
    'rejected_tag': riff(chunk(b'fmt ', fmt(624, 1, 8000, 0)), chunk(b'data', bytes(8))),
    'fmt_too_small': riff(chunk(b'fmt ', bytes(15)), chunk(b'data', ramp16)),
}
for name, data in seeds.items():
    with open(os.path.join(out, name + '.wav'), 'wb') as f:
        f.write(data)
PY
}

seeds_registry
seeds_wav

# Targets with a seed script of their own: seeds-<name>.sh OUTDIR.
for script in "$(dirname "$0")"/seeds-*.sh; do
  [ -f "$script" ] && bash "$script" "$out"
done
exit 0
