#!/usr/bin/env bash
# Seeds for fuzz_command_line: whole command-line messages (count, then 128
# slots of 520 bytes of UTF-16LE) with typical, limit and malformed contents,
# and short prefixes that the harness pads.
# Usage: seeds-command-line.sh OUTDIR  (writes OUTDIR/fuzz_command_line/)
set -euo pipefail
out="${1:?usage: seeds-command-line.sh OUTDIR}/fuzz_command_line"
mkdir -p "$out"
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]
SLOT, SLOTS = 520, 128

def message(strings, count=None, raw_slots=None):
    body = bytearray(4 + SLOT * SLOTS)
    struct.pack_into('<i', body, 0, len(strings) if count is None else count)
    for i, text in enumerate(strings[:SLOTS]):
        units = text.encode('utf-16-le', 'surrogatepass')[: 2 * 259]
        body[4 + SLOT * i: 4 + SLOT * i + len(units)] = units
    for i, data in (raw_slots or {}).items():
        body[4 + SLOT * i: 4 + SLOT * i + len(data)] = data
    return bytes(body)

prog = '/usr/bin/aurivo'
seeds = {
    'bare': message([prog]),
    'start': message([prog, '-start']),
    'launch_mic': message([prog, '-launch', 'https://radio.example/live', '-m', '-stop']),
    'launch_last': message([prog, '-start', '-LAUNCH']),
    'url': message([prog, 'orvel.aurivo:oauth?code=abc&state=녹음']),
    'hangul_nonbmp': message([prog, '녹음 시작', 'emoji \U0001F399 \U0001D11E']),
    'full_128': message([prog] + ['-stop', '-start'] * 64),
    'long_cut': message([prog, '\U0001D11E' * 200]),
    'unterminated_slot': message([prog, 'x'], raw_slots={1: b'y\0' * 260}),
    'lone_surrogates': message([prog, 'a'], raw_slots={1: b'\x00\xd8a\x00\x00\xdc'}),
    'count_zero': message([prog], count=0),
    'count_129': message([prog], count=129),
    'count_negative': message([prog], count=-1),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
    with open(os.path.join(out, name + '.prefix'), 'wb') as f:
        f.write(data[:1100])
with open(os.path.join(out, 'one_long'), 'wb') as f:
    f.write(seeds['start'] + b'\0')
PY
