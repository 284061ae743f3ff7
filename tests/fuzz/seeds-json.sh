#!/usr/bin/env bash
# Seeds for fuzz_json: documents for both readers, from token replies to
# escapes, number forms, leniency and the error cases.
# Usage: seeds-json.sh OUTDIR  (writes OUTDIR/fuzz_json/)
set -euo pipefail
out="${1:?usage: seeds-json.sh OUTDIR}/fuzz_json"
mkdir -p "$out"
printf '%s' '{"access_token":"ya29.a0\"x\\","expires_in":3599,"token_type":"Bearer","scope":["a","b"]}' >"$out/token.json"
printf '%s' '{"entries":[{"id":"e0","size":10,"tags":["x"]},{"id":"e1"}],"grid":[[1,2],[3]],"m":{"n":{"o":null}}}' >"$out/tree.json"
printf '%s' '["\uD83D\uDE00","\uD55C","\uD83D","\u0000","\/\b\f\n\r\t\q"]' >"$out/escapes.json"
printf '%s' '[0,-0,12345678901234567890,9223372036854775807,-1.5e-3,+4,0x1p4,1e400,nan,inf,truex,false,null]' >"$out/numbers.json"
printf '{\r\n "a" : 1 ,\r "a": [1 2,,3}\n}' >"$out/lenient.json"
printf '%s' '{"a": "unterminated' >"$out/unterminated.json"
printf '%s' '{abc: 1} 2' >"$out/bad.json"
python3 -c 'print("[" * 1200 + "]" * 1200, end="")' >"$out/deep.json"
