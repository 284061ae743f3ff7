#!/usr/bin/env bash
# Times our GSM 06.10 encoder and decoder against libgsm's toast/untoast on
# 10 minutes of 8 kHz mono audio (a tone sweep with noise). Ours go through
# aurivo-tool (float32 in/out, tag-49 WAV); toast through 16-bit linear
# files. Each figure is the best of three runs in milliseconds.
# Usage: gsm_vs_toast.sh BIN_DIR
set -euo pipefail

bin_dir=${1:?usage: gsm_vs_toast.sh BIN_DIR}
tool="$bin_dir/aurivo-tool"
if [ ! -x "$tool" ] || ! command -v sox >/dev/null || ! command -v toast >/dev/null; then
  echo "gsm_vs_toast: needs $tool, sox and toast (libgsm-tools)" >&2
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sox -V1 -n -r 8000 -c 1 -e floating-point -b 32 -t f32 "$work/in.f32" synth 600 sine 200:3000 vol 0.4 : synth 600 whitenoise vol 0.05
sox -V1 -t f32 -r 8000 -c 1 "$work/in.f32" -t s16 "$work/in.l"
"$tool" gsm-encode 8000 "$work/in.f32" "$work/ours.wav" 2>/dev/null
toast -l -c "$work/in.l" >"$work/theirs.gsm"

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

ours_encode() { "$tool" gsm-encode 8000 "$work/in.f32" "$work/o.wav"; }
ours_decode() { "$tool" gsm-decode "$work/ours.wav" "$work/o.f32"; }
theirs_encode() { toast -l -c "$work/in.l" >"$work/t.gsm"; }
theirs_decode() { untoast -l -c "$work/theirs.gsm" >"$work/t.l"; }

printf '%-22s %10s %10s\n' "10 min of 8 kHz mono" "ours ms" "libgsm ms"
printf '%-22s %10s %10s\n' "encode" "$(best_ms ours_encode)" "$(best_ms theirs_encode)"
printf '%-22s %10s %10s\n' "decode" "$(best_ms ours_decode)" "$(best_ms theirs_decode)"
